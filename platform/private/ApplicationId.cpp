/*
 * Trims a view of the signature and copies only the result; one that trims to nothing, such as
 * "application/x.", also yields the program's name.
 */
#include "platform/private/ApplicationId.h"

#include <errno.h>

#include <string_view>

namespace kestrin {

std::string ApplicationIdOf(const char* signature) {
  std::string_view id = signature != nullptr ? signature : "";
  if (const size_t slash = id.find('/'); slash != std::string_view::npos)
    id.remove_prefix(slash + 1);
  if (id.starts_with("x.") || id.starts_with("x-")) id.remove_prefix(2);
  return id.empty() ? std::string(program_invocation_short_name) : std::string(id);
}

}  // namespace kestrin
