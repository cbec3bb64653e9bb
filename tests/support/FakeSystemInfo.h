#pragma once
// Page counts fed by a test. While a FakeSystemInfo exists, get_system_info hands out the record
// it was last given, brought within the usual guarantees, instead of reading the machine; once
// it is gone, the machine is read again. Only in executables that link kestrin_fake_system_info,
// whose get_system_info takes the place of the shipped one.
//
//   kestrin::test::FakeSystemInfo memory({32768, 8192});  // a quarter in use
//   ... the code under test calls get_system_info ...
//   memory.Set({32768, 16384});                           // half, from the next read on
//
// One may exist at a time. Set and the reads may come from any thread; neither allocates.

#include "platform/SupportDefs.h"
#include "platform/SystemInfo.h"

namespace kestrin::test {

class FakeSystemInfo {
 public:
  explicit FakeSystemInfo(system_info record = {});
  ~FakeSystemInfo();
  FakeSystemInfo(const FakeSystemInfo&) = delete;
  FakeSystemInfo& operator=(const FakeSystemInfo&) = delete;

  // What every read hands out from now on.
  void Set(system_info record);
  // The get_system_info calls answered with a fed record so far.
  int64 Reads() const;
};

}  // namespace kestrin::test
