/* The floor of a program's start-up in a terminal: it writes one byte and
 * waits to be ended, so terminal_bench.py times the spawn, the exec, the
 * dynamic loader and a first write beside the first full screen of the
 * programs it measures. */
#include <unistd.h>

int main(void) {
  if (write(STDOUT_FILENO, "!", 1) != 1) return 1;
  pause();
  return 0;
}
