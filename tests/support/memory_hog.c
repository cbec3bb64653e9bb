/* A process that holds 600 MB of memory of its own, for the tests of who uses the memory: named
 * by its first argument, it maps and touches 600 MB, writes "ready\n" on its stdout once it holds
 * them, and holds them until it is ended. A program of its own, built without the sanitizers the
 * tests may be built with, so that what it holds is its 600 MB and nothing of a sanitizer's. */

#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const size_t size = (size_t)600 << 20;
  if (argc != 2) return 2;
  prctl(PR_SET_NAME, argv[1]);
  void* memory = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return 1;
  memset(memory, 0x5A, size);
  if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
  for (;;) pause();
}
