#pragma once

// Helpers for capture tests against a private X server: a client that paints
// solid windows, a sink that collects frames, and waiting without timing.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"

namespace velmoria::testsupport {

// Colour of a picture's pixel as 0xRRGGBB, in any format; 4:2:0 frames are
// read back with the BT.709 limited-range equations (so a colour comes back
// within a few steps).
inline std::uint32_t pixelAt(const platform::PixelBuffer& picture, int x, int y) {
  using platform::PixelFormat;
  const auto pack = [](double r, double g, double b) {
    const auto channel = [](double v) {
      return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
  };
  switch (picture.format()) {
    case PixelFormat::yuv420p: {
      const double luma = 1.164383 * (picture.row(0, y)[x] - 16);
      // Each chroma sample covers two by two pixels.
      const int chromaRow = y / 2;
      const int chromaColumn = x / 2;
      const double u = picture.row(1, chromaRow)[chromaColumn] - 128.0;
      const double v = picture.row(2, chromaRow)[chromaColumn] - 128.0;
      return pack(luma + 1.792741 * v, luma - 0.213249 * u - 0.532909 * v, luma + 2.112402 * u);
    }
    case PixelFormat::bgrx: {
      const std::uint8_t* p = picture.row(y) + std::ptrdiff_t{x} * 4;
      return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
    case PixelFormat::xrgb2101010: {
      std::uint32_t v = 0;
      std::memcpy(&v, picture.row(y) + std::ptrdiff_t{x} * 4, 4);
      return (((v >> 22) & 0xff) << 16) | (((v >> 12) & 0xff) << 8) | ((v >> 2) & 0xff);
    }
    case PixelFormat::rgb565: {
      std::uint16_t v = 0;
      std::memcpy(&v, picture.row(y) + std::ptrdiff_t{x} * 2, 2);
      return pack(((v >> 11) & 0x1f) * 255.0 / 31, ((v >> 5) & 0x3f) * 255.0 / 63, (v & 0x1f) * 255.0 / 31);
    }
  }
  return 0;
}

// Each channel within `tolerance`.
inline bool nearColour(std::uint32_t a, std::uint32_t b, int tolerance = 6) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Polls `predicate` until it holds or `limit` passed; a generous wait for
// events, not a measurement.
inline bool waitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// An X client of the test: solid override-redirect windows (the server
// paints their background colour itself), stacking and the pointer. Colours
// are 0xRRGGBB, turned into pixel values of the screen's depth.
class XPainter {
 public:
  explicit XPainter(const std::string& display) {
    connection_ = platform::connectToXServer(display).connection;
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to " + display);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem > 0; xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
           xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == screen_->root_visual) visual_ = *visuals.data;
      }
    }
  }

  // The screen's pixel value of a colour.
  std::uint32_t pixelOf(std::uint32_t rgb) const {
    const auto channel = [](std::uint32_t value8, std::uint32_t mask) {
      if (mask == 0) return 0u;
      const int shift = __builtin_ctz(mask);
      const std::uint32_t maximum = mask >> shift;
      return ((value8 * maximum + 127) / 255) << shift;
    };
    return channel((rgb >> 16) & 0xff, visual_.red_mask) | channel((rgb >> 8) & 0xff, visual_.green_mask) |
           channel(rgb & 0xff, visual_.blue_mask);
  }
  ~XPainter() { xcb_disconnect(connection_); }
  XPainter(const XPainter&) = delete;
  XPainter& operator=(const XPainter&) = delete;

  xcb_window_t window(int x, int y, int width, int height, std::uint32_t rgb, bool mapped = true) {
    const xcb_window_t id = xcb_generate_id(connection_);
    const std::uint32_t values[] = {pixelOf(rgb), 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (mapped) xcb_map_window(connection_, id);
    sync();
    return id;
  }

  // A window and the colour to fill it with.
  struct Fill {
    xcb_window_t window = XCB_NONE;
    std::uint32_t rgb = 0;
  };

  void paint(Fill fill) {
    const std::uint32_t pixel = pixelOf(fill.rgb);
    xcb_change_window_attributes(connection_, fill.window, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection_, 0, fill.window, 0, 0, 0, 0);
    sync();
  }

  void map(xcb_window_t window) {
    xcb_map_window(connection_, window);
    sync();
  }

  void moveResize(xcb_window_t window, int x, int y, int width, int height) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(
        connection_, window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    sync();
  }

  void destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    sync();
  }

  void warpPointer(int x, int y) {
    xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    sync();
  }

  // While the server is held, it handles this painter's requests only.
  void holdServer() {
    xcb_grab_server(connection_);
    sync();
  }
  void releaseServer() {
    xcb_ungrab_server(connection_);
    sync();
  }

  // A round trip: everything sent before has been handled by the server.
  void sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_visualtype_t visual_{};
};

// How long a capture must stay quiet to count as quiet: many frame
// intervals. A capture that behaves passes whatever the machine's speed; a
// longer spell only catches a capture that misbehaves more surely.
inline constexpr std::chrono::milliseconds quietSpell{300};

// Collects frames from any thread: counts them, notes each one's width and
// keeps the newest (only that one is held, so a capture's limit of held
// frames is not reached). handler() holds what it collects, so a capture
// that delivers after the sink went delivers into nothing.
class FrameSink {
 public:
  FrameSink() = default;
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  void push(platform::PixelBufferRef frame) const { store_->push(std::move(frame)); }
  // A frame handler that collects here.
  std::function<void(platform::PixelBufferRef)> handler() const {
    return [store = store_](platform::PixelBufferRef frame) { store->push(std::move(frame)); };
  }

  int count() const {
    std::lock_guard lock(store_->mutex);
    return static_cast<int>(store_->widths.size());
  }

  // The widths of the frames from the `first`-th on (counted from 0).
  std::vector<int> widthsFrom(int first) const {
    std::lock_guard lock(store_->mutex);
    if (first >= static_cast<int>(store_->widths.size())) return {};
    return {store_->widths.begin() + first, store_->widths.end()};
  }

  platform::PixelBufferRef latest() const {
    std::lock_guard lock(store_->mutex);
    return store_->latest;
  }

  // Waits until a frame satisfies `predicate`; that frame, or none.
  platform::PixelBufferRef waitFor(const std::function<bool(const platform::PixelBuffer&)>& predicate,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(store_->mutex);
    const bool found =
        store_->changed.wait_for(lock, limit, [&] { return store_->latest && predicate(*store_->latest); });
    return found ? store_->latest : nullptr;
  }

  // Waits until `count` frames in all have come.
  bool waitForCount(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(store_->mutex);
    return store_->changed.wait_for(lock, limit,
                                    [&] { return static_cast<int>(store_->widths.size()) >= count; });
  }

  // True when no frame beyond the `count`-th comes within `spell`; false as
  // soon as one does (or when more had come already).
  bool staysAt(int count, std::chrono::milliseconds spell = quietSpell) const {
    std::unique_lock lock(store_->mutex);
    return !store_->changed.wait_for(lock, spell,
                                     [&] { return static_cast<int>(store_->widths.size()) > count; });
  }

  // Lets go of the newest frame (the count stays).
  void clear() {
    std::lock_guard lock(store_->mutex);
    store_->latest.reset();
  }

 private:
  struct Store {
    void push(platform::PixelBufferRef frame) {
      std::lock_guard lock(mutex);
      widths.push_back(frame ? frame->width() : 0);
      latest = std::move(frame);
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> widths;
    platform::PixelBufferRef latest;
  };
  const std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

}  // namespace velmoria::testsupport
