/* Memory in use that keeps moving, as a build does: maps 512 MB, touches every page, unmaps it,
 * rests half a second, again, for as long as it runs. bench/footprint runs it to cost Kestrin's
 * scans of who uses the memory, which follow memory in use. */

#include <string.h>
#include <sys/mman.h>
#include <time.h>

int main(void) {
  const size_t size = (size_t)512 << 20;
  const struct timespec rest = {0, 500000000L};
  for (;;) {
    char* memory = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return 1;
    memset(memory, 0x5A, size);
    nanosleep(&rest, NULL);
    munmap(memory, size);
    nanosleep(&rest, NULL);
  }
}
