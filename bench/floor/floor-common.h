/* What both floor programs do the same way: the monotonic clock in nanoseconds, and the share of
   memory in use read from /proc/meminfo. Header only, so each floor stays one cc command. */
#ifndef KESTRIN_BENCH_FLOOR_COMMON_H
#define KESTRIN_BENCH_FLOOR_COMMON_H

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long NowNs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* The share of memory in use, from MemTotal and MemAvailable. */
static double UsedFraction(void) {
  char text[4096];
  const int fd = open("/proc/meminfo", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return 0;
  text[length] = '\0';
  const char* total = strstr(text, "MemTotal:");
  const char* available = strstr(text, "MemAvailable:");
  if (total == NULL || available == NULL) return 0;
  const double all = strtod(total + 9, NULL);
  const double free = strtod(available + 13, NULL);
  return all > 0 ? 1.0 - free / all : 0;
}

#endif
