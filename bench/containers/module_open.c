/* How long quentaro takes to open the containers module: dlopen with the
 * flags the module loader uses (host/process/module.cpp), from a process
 * that has mapped nothing but the C library, as quentaro has mapped little
 * more. Prints the milliseconds from the call until the entry point is
 * found. usage: module_open MODULE SYMBOL */
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

static double Milliseconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: module_open MODULE SYMBOL\n", stderr);
    return 2;
  }
  const double start = Milliseconds();
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void* entry = module != NULL ? dlsym(module, argv[2]) : NULL;
  const double end = Milliseconds();
  if (entry == NULL) {
    fprintf(stderr, "module_open: %s\n", dlerror());
    return 1;
  }
  printf("%.4f\n", end - start);
  return 0;
}
