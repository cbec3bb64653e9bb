#pragma once
// The reliability tests run short in the normal suite and at full length under `make soak`,
// which sets KESTRIN_SOAK=1 in their environment.

#include <cstdlib>
#include <string_view>

inline bool SoakRequested() {
  const char* soak = std::getenv("KESTRIN_SOAK");
  return soak != nullptr && std::string_view(soak) == "1";
}

// `normal` in the normal suite, `soak` under `make soak`.
template <typename T>
T SoakScaled(T normal, T soak) {
  return SoakRequested() ? soak : normal;
}
