// Writes the sRGB tables the kit's blending carries, computed at build time from the transfer
// function itself (platform/private/SrgbTransfer.cpp), so that the program needs no maths
// library at run time.
//
// Usage: make_srgb_tables OUTPUT.h

#include <cstdio>

#include "platform/private/SrgbTransfer.h"
#include "tools/TableWriter.h"

int main(int argc, char** argv) {
  return table_writer::WriteHeaderFile(argc, argv, [](std::FILE* out) {
    std::fprintf(out,
                 "// Made at build time by make_srgb_tables from platform/private/SrgbTransfer.cpp."
                 "\n#pragma once\n\n#include <array>\n\nnamespace kestrin::srgb_tables {\n");
    table_writer::WriteFloats(out, "The linear light of each code, 0 to 255.", "kLinearOfCode", 256,
                              [](int code) { return float(kestrin::SrgbDecode(code / 255.0)); });
    table_writer::WriteFloats(
        out, "The linear light half-way between codes i and i + 1, 0 to 254.", "kMidpointAbove",
        255, [](int code) { return float(kestrin::SrgbDecode((code + 0.5) / 255.0)); });
    std::fprintf(out, "\n}  // namespace kestrin::srgb_tables\n");
  });
}
