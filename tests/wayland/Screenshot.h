#pragma once
// What a compositor's screenshot tool saw: the whole output in device pixels, read from the PNG
// it wrote through ImageMagick's PPM, which needs no parser of PNG here.

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"
#include "tests/wayland/CompositorProcess.h"

namespace kestrin::test {

// 0x00RRGGBB words, row after row.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint32> pixels;

  uint32 At(int x, int y) const { return pixels.at(size_t(y) * size_t(width) + size_t(x)); }
  // A rectangle's pixels, row after row; throws where it reaches outside.
  std::vector<uint32> Part(int left, int top, int partWidth, int partHeight) const {
    std::vector<uint32> part;
    part.reserve(size_t(partWidth) * size_t(partHeight));
    for (int y = top; y < top + partHeight; ++y) {
      for (int x = left; x < left + partWidth; ++x) part.push_back(At(x, y));
    }
    return part;
  }
};

inline Screenshot ReadScreenshot(const std::string& png, const std::string& directory) {
  const std::string ppm = png + ".ppm";
  if (RunQuietly({"convert", png, ppm}, directory) != 0)
    throw std::runtime_error("convert failed on " + png);
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maximum = 0;
  Screenshot shot;
  in >> magic >> shot.width >> shot.height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255) throw std::runtime_error("unexpected picture " + ppm);
  std::vector<unsigned char> bytes(size_t(shot.width) * size_t(shot.height) * 3);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  shot.pixels.reserve(bytes.size() / 3);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    shot.pixels.push_back((uint32(bytes[i]) << 16) | (uint32(bytes[i + 1]) << 8) | bytes[i + 2]);
  }
  return shot;
}

}  // namespace kestrin::test
