/*
 * Preloaded into xdg-desktop-portal-wlr 0.7 on the headless test desktop of
 * scripts/with-test-services, and nowhere else.
 *
 * That portal starts a screen cast only when the compositor's screencopy
 * (zwlr_screencopy_frame_v1, version 3) names a DMA-BUF format besides the
 * shared-memory one. A sway that draws with pixman, as it must without a GPU
 * render node, names only the shared-memory format, so every cast fails with
 * "unable to receive a valid format from wlr_screencopy". This library
 * repeats each shared-memory format the compositor names as a DMA-BUF
 * format. Such a compositor offers no DMA-BUF modifiers at all
 * (zwp_linux_dmabuf_v1 is absent), so the portal then offers PipeWire
 * shared-memory buffers only and copies every picture through them: the
 * cast runs as on a desktop whose GPU cannot share buffers.
 *
 * Built by with-test-services: cc -shared -fPIC -o X.so this.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

struct wl_proxy;
const char* wl_proxy_get_class(struct wl_proxy* proxy);
uint32_t wl_proxy_get_version(struct wl_proxy* proxy);

/* The events of zwlr_screencopy_frame_v1, in the protocol's order. */
struct frame_listener {
  void (*buffer)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride);
  void (*flags)(void* data, struct wl_proxy* frame, uint32_t flags);
  void (*ready)(void* data, struct wl_proxy* frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
  void (*failed)(void* data, struct wl_proxy* frame);
  void (*damage)(void* data, struct wl_proxy* frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void (*linux_dmabuf)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height);
  void (*buffer_done)(void* data, struct wl_proxy* frame);
};

/* The portal registers one listener for all its frames. */
static const struct frame_listener* portal_listener;
static struct frame_listener listener;

/* wl_shm names two formats by small numbers; every other one by its DRM fourcc. */
static uint32_t drm_format(uint32_t shm_format) {
  if (shm_format == 0) return 0x34325241; /* ARGB8888: 'AR24' */
  if (shm_format == 1) return 0x34325258; /* XRGB8888: 'XR24' */
  return shm_format;
}

static void buffer(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride) {
  portal_listener->buffer(data, frame, format, width, height, stride);
  /* From version 3 on, buffer_done follows: the DMA-BUF format comes before it. */
  if (wl_proxy_get_version(frame) >= 3 && portal_listener->linux_dmabuf != NULL)
    portal_listener->linux_dmabuf(data, frame, drm_format(format), width, height);
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
  static int (*next)(struct wl_proxy*, void (**)(void), void*);
  if (next == NULL) {
    *(void**)&next = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (next == NULL) return -1;
  }
  const struct frame_listener* given = (const struct frame_listener*)implementation;
  if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") != 0 ||
      (portal_listener != NULL && portal_listener != given))
    return next(proxy, implementation, data);
  if (portal_listener == NULL) {
    portal_listener = given;
    listener = *given;
    listener.buffer = buffer;
  }
  return next(proxy, (void (**)(void))&listener, data);
}
