// Writes the colour tables the program carries, computed at build time from the transfer
// functions themselves (core/GammaTransfer.cpp), so that the program neither links a maths
// library nor spends its start-up on some 7,600 exponentials and logarithms.
//
// Usage: make_color_tables OUTPUT.h

#include <bit>
#include <cstdint>
#include <cstdio>

#include "core/GammaTransfer.h"
#include "tools/TableWriter.h"

namespace {

constexpr uint32_t kBitsOfOne = 0x3F800000u;  // 1.0f
constexpr double kChannelScale = 1.0 / 255.0;

// The same expression as before the table: an int times a double, rounded to float.
float LinearOfChannel(int channel) {
  return GammaTransfer::Gamma(static_cast<float>(channel * kChannelScale));
}

// The display byte of a positive float (as bits): InvGamma x 255.0, truncated, never rounded.
int ExactDisplayByte(uint32_t bits) {
  return static_cast<uint8_t>(GammaTransfer::InvGamma(std::bit_cast<float>(bits)) * 255.0);
}

// The smallest positive float (as bits) whose byte is at least `byte`. The byte rises with the
// float, so bisection finds it; the exhaustive test of the table proves that it does.
uint32_t ThresholdBits(int byte) {
  uint32_t below = 0;             // byte 0
  uint32_t atLeast = kBitsOfOne;  // byte 255
  while (atLeast - below > 1) {
    const uint32_t middle = below + (atLeast - below) / 2;
    if (ExactDisplayByte(middle) >= byte)
      atLeast = middle;
    else
      below = middle;
  }
  return atLeast;
}

void WriteBits(std::FILE* out, const char* comment, const char* name, uint32_t (*bitsOf)(int)) {
  std::fprintf(out, "\n// %s\ninline constexpr std::array<uint32, 256> %s = {", comment, name);
  for (int index = 0; index < 256; ++index)
    std::fprintf(out, "%s0x%08Xu,", index % 8 == 0 ? "\n    " : " ", bitsOf(index));
  std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  return table_writer::WriteHeaderFile(argc, argv, [](std::FILE* out) {
    std::fprintf(out,
                 "// Made at build time by make_color_tables from core/GammaTransfer.cpp.\n"
                 "#pragma once\n\n#include <array>\n\n#include \"platform/SupportDefs.h\"\n\n"
                 "namespace color_tables {\n");
    table_writer::WriteFloats(out, "GammaTransfer::Gamma(channel / 255.0), channels 0 to 255.",
                              "kLinearOfChannel", 256, LinearOfChannel);
    WriteBits(out,
              "The smallest positive float (as bits) whose display byte is at least the index; "
              "[0] unused.",
              "kDisplayByteThreshold",
              [](int byte) { return byte == 0 ? 0u : ThresholdBits(byte); });
    std::fprintf(out, "\n}  // namespace color_tables\n");
  });
}
