#pragma once
// Who holds the memory in use: the largest users at one moment, as a scan of the machine found
// them, held in fixed records so that keeping and showing them allocates nothing.

#include <array>

#include "platform/SupportDefs.h"

// One user of memory: an application the desktop runs in a cgroup of its own (named as its
// desktop entry names it), or the processes of one name outside such applications.
struct memory_user {
  // Safe to draw as it is: valid UTF-8 without control characters or bidirectional marks, at
  // most kMemoryUserNameCodePoints code points (a longer name ends in "…"), terminated.
  static constexpr int32 kMaxNameBytes = 100;
  char name[kMaxNameBytes];
  int32 processes;  // how many processes of that name; 0 for an application
  int64 pages;      // what would be freed if it ended, in pages of kPageSizeBytes
};

inline constexpr int32 kMemoryUserNameCodePoints = 24;

// The three largest users, largest first; `count` of them are filled.
struct memory_users {
  std::array<memory_user, 3> users;
  int32 count = 0;
};
