/* The least a memory graph's window can cost a Wayland compositor, to measure Kestrin against: a
 * bare wl_shm client with a window of Kestrin's size (638 x 128: a strip that never changes and
 * a 600-column graph) that ten times a second reads /proc/meminfo, scrolls the graph one column
 * to the left and draws the new column. No toolkit, no title bar, no labels. It tells the
 * compositor all it may skip (an opaque region, damage in buffer coordinates, only the graph),
 * and takes two buffers in turns: the one it fills is brought up to date by one copy from the one
 * last shown.
 *
 *   wayland-scanner client-header xdg-shell.xml xdg-shell-client-protocol.h
 *   wayland-scanner private-code xdg-shell.xml xdg-shell-protocol.c
 *   cc -O2 -I. -o wayland-floor bench/floor/wayland-floor.c xdg-shell-protocol.c -lwayland-client
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "floor-common.h"

#include "xdg-shell-client-protocol.h"

enum { kWidth = 638, kHeight = 128, kGraphLeft = 38, kPeriodNs = 100000000 };

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm_base;
static int configured;

struct buffer {
  struct wl_buffer* buffer;
  unsigned int* pixels;
  int busy;
};

static void Global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_compositor_interface.name) == 0) {
    compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
  } else if (strcmp(interface, wl_shm_interface.name) == 0) {
    shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
  }
}

static void GlobalRemoved(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static void Ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
  (void)data;
  xdg_wm_base_pong(base, serial);
}

static void SurfaceConfigured(void* data, struct xdg_surface* surface, uint32_t serial) {
  (void)data;
  xdg_surface_ack_configure(surface, serial);
  configured = 1;
}

static void ToplevelConfigured(void* data, struct xdg_toplevel* toplevel, int32_t width,
                               int32_t height, struct wl_array* states) {
  (void)data;
  (void)toplevel;
  (void)width;
  (void)height;
  (void)states;
}

static void CloseAsked(void* data, struct xdg_toplevel* toplevel) {
  (void)data;
  (void)toplevel;
  exit(0);
}

static void Released(void* data, struct wl_buffer* buffer) {
  (void)buffer;
  ((struct buffer*)data)->busy = 0;
}

static void Column(unsigned int* pixels, int x, int height) {
  for (int y = 0; y < kHeight; ++y) {
    pixels[y * kWidth + x] = y >= kHeight - height ? 0xFF336699u : 0xFFFFCB00u;
  }
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "wayland-floor: cannot connect to the compositor\n");
    return 1;
  }
  static const struct wl_registry_listener registry_listener = {Global, GlobalRemoved};
  wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (compositor == NULL || shm == NULL || wm_base == NULL) {
    fprintf(stderr, "wayland-floor: the compositor lacks wl_shm or xdg_wm_base\n");
    return 1;
  }
  static const struct xdg_wm_base_listener wm_base_listener = {Ping};
  xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);

  struct wl_surface* surface = wl_compositor_create_surface(compositor);
  struct xdg_surface* xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
  static const struct xdg_surface_listener surface_listener = {SurfaceConfigured};
  xdg_surface_add_listener(xdg_surface, &surface_listener, NULL);
  struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg_surface);
  static const struct xdg_toplevel_listener toplevel_listener = {ToplevelConfigured, CloseAsked};
  xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
  xdg_toplevel_set_title(toplevel, "wayland-floor");
  xdg_toplevel_set_app_id(toplevel, "wayland-floor");
  xdg_toplevel_set_min_size(toplevel, kWidth, kHeight);
  xdg_toplevel_set_max_size(toplevel, kWidth, kHeight);
  struct wl_region* opaque = wl_compositor_create_region(compositor);
  wl_region_add(opaque, 0, 0, kWidth, kHeight);
  wl_surface_set_opaque_region(surface, opaque);
  wl_region_destroy(opaque);
  wl_surface_commit(surface);
  while (!configured && wl_display_dispatch(display) >= 0) {}

  const size_t bytes = (size_t)kWidth * kHeight * 4;
  const int fd = memfd_create("wayland-floor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)(2 * bytes)) != 0) return 1;
  unsigned int* memory = mmap(NULL, 2 * bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return 1;
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)(2 * bytes));
  static const struct wl_buffer_listener buffer_listener = {Released};
  struct buffer buffers[2];
  for (int i = 0; i < 2; ++i) {
    buffers[i].pixels = memory + (size_t)i * kWidth * kHeight;
    buffers[i].busy = 0;
    buffers[i].buffer = wl_shm_pool_create_buffer(pool, (int32_t)(i * bytes), kWidth, kHeight,
                                                  kWidth * 4, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(buffers[i].buffer, &buffer_listener, &buffers[i]);
  }
  wl_shm_pool_destroy(pool);

  /* The first frame: the strip and an empty graph, whole. */
  struct buffer* shown = &buffers[0];
  for (size_t i = 0; i < (size_t)kWidth * kHeight; ++i) shown->pixels[i] = 0xFFFFFFFFu;
  for (int x = kGraphLeft; x < kWidth; ++x) Column(shown->pixels, x, 0);
  wl_surface_attach(surface, shown->buffer, 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, kWidth, kHeight);
  wl_surface_commit(surface);
  shown->busy = 1;
  wl_display_flush(display);

  long long deadline = NowNs() + kPeriodNs;
  for (;;) {
    long long wait = deadline - NowNs();
    if (wait > 0) {
      struct pollfd descriptor = {wl_display_get_fd(display), POLLIN, 0};
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      wl_display_flush(display);
      if (poll(&descriptor, 1, (int)((wait + 999999) / 1000000)) > 0) {
        wl_display_read_events(display);
      } else {
        wl_display_cancel_read(display);
      }
      if (wl_display_dispatch_pending(display) < 0) return 1;
      if (NowNs() < deadline) continue;
    }
    deadline += kPeriodNs;
    /* The one last shown once the compositor let go of it (scrolled within itself); otherwise
     * the other, brought up to date by one copy from the one last shown. */
    struct buffer* next = !shown->busy ? shown : &buffers[shown == &buffers[0] ? 1 : 0];
    if (next->busy) continue; /* both held: the compositor is behind, skip a pulse */
    for (int y = 0; y < kHeight; ++y) {
      unsigned int* to = next->pixels + (size_t)y * kWidth;
      const unsigned int* from = shown->pixels + (size_t)y * kWidth;
      if (next != shown) memcpy(to, from, kGraphLeft * 4);
      memmove(to + kGraphLeft, from + kGraphLeft + 1, (kWidth - kGraphLeft - 1) * 4);
    }
    Column(next->pixels, kWidth - 1, (int)(UsedFraction() * kHeight));
    wl_surface_attach(surface, next->buffer, 0, 0);
    wl_surface_damage_buffer(surface, kGraphLeft, 0, kWidth - kGraphLeft, kHeight);
    wl_surface_commit(surface);
    next->busy = 1;
    shown = next;
    wl_display_flush(display);
  }
}
