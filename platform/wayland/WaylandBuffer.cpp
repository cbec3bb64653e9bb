#include "platform/wayland/WaylandBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrin {

namespace {

// The top byte of every pixel handed over says "opaque": XRGB8888 ignores it, but screenshot
// tools and compositors that treat the buffer as ARGB show the pixels then too.
constexpr uint32 kOpaque = 0xFF000000u;

UniqueFd MakeMemory(size_t bytes) {
  UniqueFd fd(memfd_create("kestrin-window", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd || ftruncate(fd.Get(), off_t(bytes)) != 0) {
    throw std::runtime_error(std::string("cannot make a window's buffer (") + std::strerror(errno) +
                             ")");
  }
  return fd;
}

uint32* MapMemory(int fd, size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    throw std::runtime_error(std::string("cannot map a window's buffer (") + std::strerror(errno) +
                             ")");
  }
  return static_cast<uint32*>(memory);
}

}  // namespace

WaylandBuffer::WaylandBuffer(wl_shm* shm, int32 width, int32 height)
    : width_(width),
      height_(height),
      bytes_(size_t(width) * size_t(height) * 4),
      memory_(MakeMemory(bytes_)),
      pixels_(MapMemory(memory_.Get(), bytes_)),
      backlog_({0, 0, width, height}) {
  wl_shm_pool* pool = wl_shm_create_pool(shm, memory_.Get(), int32(bytes_));
  buffer_.reset(
      wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888));
  // The buffer keeps the memory; the pool is needed no further.
  wl_shm_pool_destroy(pool);
  static const wl_buffer_listener listener = {&WaylandBuffer::Released};
  wl_buffer_add_listener(buffer_.get(), &listener, this);
}

WaylandBuffer::~WaylandBuffer() {
  buffer_.reset();
  munmap(pixels_, bytes_);
}

void WaylandBuffer::Released(void* data, wl_buffer*) {
  static_cast<WaylandBuffer*>(data)->busy_ = false;
}

// The compositor only reads the buffer last shown, so it may be read here while it holds it.
void WaylandBuffer::CatchUp(const PixelStore& store, const WaylandBuffer* shown) {
  if (shown != nullptr && backlog_.CanCatchUpFrom(shown->backlog_)) {
    backlog_.CatchUpFrom(Pixels(), shown->backlog_, shown->Pixels(), store, kOpaque);
    return;
  }
  backlog_.CatchUp(Pixels(), store, kOpaque);
}

}  // namespace kestrin
