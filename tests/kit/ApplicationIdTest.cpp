// The application id a window gives the display, made from the program's signature.

#include "platform/private/ApplicationId.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(ApplicationId, IsTheSignaturesSubtypeWithoutItsExperimentalPrefix) {
  struct Case {
    const char* signature;
    std::string id;
  };
  const Case cases[] = {
      {"application/x.vnd.quonfel.kestrin", "vnd.quonfel.kestrin"},
      {"application/x-vnd.kestrin-test", "vnd.kestrin-test"},
      {"application/vnd.example.tool", "vnd.example.tool"},
      {"org.example.Tool", "org.example.Tool"},
      {"application/", program_invocation_short_name},
      {"", program_invocation_short_name},
      {nullptr, program_invocation_short_name},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplicationIdOf(c.signature), c.id) << (c.signature ? c.signature : "(none)");
  }
}

}  // namespace
}  // namespace kestrin
