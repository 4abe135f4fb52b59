#include <cstdio>
int main() { std::puts("quentaro 1.2"); return 0; }
