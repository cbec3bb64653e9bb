#pragma once
// What the build-time table generators share: the command line, the output file and its checks,
// and floats written so that the compiler reads back every bit.

#include <cstdio>

namespace table_writer {

// Writes one array of `size` floats, each as a hexadecimal literal, four to a line.
template <typename ValueOf>
void WriteFloats(std::FILE* out, const char* comment, const char* name, int size, ValueOf valueOf) {
  std::fprintf(out, "\n// %s\ninline constexpr std::array<float, %d> %s = {", comment, size, name);
  for (int index = 0; index < size; ++index)
    std::fprintf(out, "%s%af,", index % 4 == 0 ? "\n    " : " ", double(valueOf(index)));
  std::fprintf(out, "\n};\n");
}

// The generator's main(): `writeBody(out)` fills the header named by the only argument. Returns
// the process status: 2 for a wrong command line, 1 when the file could not be written.
template <typename WriteBody>
int WriteHeaderFile(int argc, char** argv, WriteBody writeBody) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.h\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  writeBody(out);
  const bool written = std::ferror(out) == 0;
  return std::fclose(out) == 0 && written ? 0 : 1;
}

}  // namespace table_writer
