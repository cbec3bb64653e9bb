/* The floor of a scan of who uses memory: a bare loop that reads each process's statm and comm
 * once, and nothing else. Kestrin's scan (bench/system) is measured against it:
 *
 *   cc -O2 -o scan-floor bench/floor/scan-floor.c && ./scan-floor [SCANS] [PROC]
 *
 * prints the processes read and the CPU time (user + system) per scan, in microseconds. */

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

static long ReadOnce(int folder, const char* path) {
  char buffer[512];
  const int fd = openat(folder, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const long length = (long)read(fd, buffer, sizeof buffer);
  close(fd);
  return length;
}

static long Scan(const char* proc) {
  DIR* directory = opendir(proc);
  if (directory == NULL) return 0;
  long processes = 0;
  char path[300];
  for (struct dirent* entry; (entry = readdir(directory)) != NULL;) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    snprintf(path, sizeof path, "%s/statm", entry->d_name);
    if (ReadOnce(dirfd(directory), path) < 0) continue;
    snprintf(path, sizeof path, "%s/comm", entry->d_name);
    if (ReadOnce(dirfd(directory), path) >= 0) ++processes;
  }
  closedir(directory);
  return processes;
}

static double CpuMicroseconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
         (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

int main(int argc, char** argv) {
  const long scans = argc > 1 ? atol(argv[1]) : 200;
  const char* proc = argc > 2 ? argv[2] : "/proc";
  long processes = 0;
  const double start = CpuMicroseconds();
  for (long i = 0; i < scans; ++i) processes = Scan(proc);
  const double perScan = (CpuMicroseconds() - start) / (double)(scans > 0 ? scans : 1);
  printf("processes %ld, cpu per scan %.0f us\n", processes, perScan);
  return 0;
}
