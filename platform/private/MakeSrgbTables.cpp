// Writes the sRGB tables the kit's blending carries, computed at build time from the transfer
// function itself (platform/private/SrgbTransfer.cpp), so that the program needs no maths
// library at run time.
//
// Usage: make_srgb_tables OUTPUT.h

#include <cstdio>

#include "platform/private/SrgbTransfer.h"

namespace {

// Each float as a hexadecimal literal, which the compiler reads back to the last bit.
template <typename ValueOf>
void WriteTable(std::FILE* out, const char* comment, const char* name, int size, ValueOf valueOf) {
  std::fprintf(out, "\n// %s\ninline constexpr std::array<float, %d> %s = {", comment, size, name);
  for (int index = 0; index < size; ++index)
    std::fprintf(out, "%s%af,", index % 4 == 0 ? "\n    " : " ", double(valueOf(index)));
  std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.h\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Made at build time by make_srgb_tables from platform/private/SrgbTransfer.cpp."
               "\n#pragma once\n\n#include <array>\n\nnamespace kestrin::srgb_tables {\n");
  WriteTable(out, "The linear light of each code, 0 to 255.", "kLinearOfCode", 256,
             [](int code) { return float(kestrin::SrgbDecode(code / 255.0)); });
  WriteTable(out, "The linear light half-way between codes i and i + 1, 0 to 254.",
             "kMidpointAbove", 255,
             [](int code) { return float(kestrin::SrgbDecode((code + 0.5) / 255.0)); });
  std::fprintf(out, "\n}  // namespace kestrin::srgb_tables\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
