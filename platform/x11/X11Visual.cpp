/*
 * Picks the visual for the windows and works out how its pixels lie in an image. The constructor
 * settles the choice once: the screen's default is tried first, the deepest TrueColor visual next,
 * and the process ends if both searches fail. Later queries read the stored choice and ask the
 * display for what the visual lacks: bits per pixel and byte order.
 */
#include "platform/x11/X11Visual.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kestrin {

namespace {

bool FindDefaultTrueColor(Display* display, XVisualInfo* found) {
  const int screen = DefaultScreen(display);
  XVisualInfo wanted{};
  wanted.screen = screen;
  // The id names one visual, so the first entry is the answer; found is left untouched on failure.
  wanted.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
  int count = 0;
  XVisualInfo* infos = XGetVisualInfo(display, VisualScreenMask | VisualIDMask, &wanted, &count);
  bool ok = false;
  if (infos != nullptr && count > 0 && infos[0].c_class == TrueColor) {
    *found = infos[0];
    ok = true;
  }
  if (infos != nullptr) XFree(infos);
  return ok;
}

bool FindDeepestTrueColor(Display* display, XVisualInfo* found) {
  XVisualInfo wanted{};
  wanted.screen = DefaultScreen(display);
  wanted.c_class = TrueColor;
  int count = 0;
  XVisualInfo* infos = XGetVisualInfo(display, VisualScreenMask | VisualClassMask, &wanted, &count);
  bool ok = false;
  for (int i = 0; i < count; ++i) {
    // The first match is taken whatever its depth; after that only a greater depth wins, so of 24,
    // 32, 32 the second is kept.
    if (!ok || infos[i].depth > found->depth) {
      *found = infos[i];
      ok = true;
    }
  }
  if (infos != nullptr) XFree(infos);
  return ok;
}

[[noreturn]] void FailNoTrueColor(Display* display) {
  std::fprintf(stderr, "%s: X display %s has no TrueColor visual\n", program_invocation_short_name,
               DisplayString(display));
  std::exit(1);
}

int BitsPerPixelOfDepth(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  // A pixel may take more bits than its depth, as depth 24 commonly does. The 32 stands where the
  // list is null or lacks the depth.
  int bits = 32;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return bits;
}

}  // namespace

X11Visual::X11Visual(Display* display) : info_(Choose(display)) {}

bool X11Visual::IsDefault(Display* display) const {
  return info_.visual == DefaultVisual(display, DefaultScreen(display));
}

X11PixelFormat X11Visual::PixelFormat(Display* display) const {
  return X11PixelFormat({info_.red_mask, info_.green_mask, info_.blue_mask},
                        BitsPerPixelOfDepth(display, info_.depth),
                        ImageByteOrder(display) == LSBFirst);
}

XVisualInfo X11Visual::Choose(Display* display) {
  XVisualInfo visual{};
  if (!FindDefaultTrueColor(display, &visual) && !FindDeepestTrueColor(display, &visual)) {
    FailNoTrueColor(display);
  }
  return visual;
}

}  // namespace kestrin
