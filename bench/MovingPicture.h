#pragma once

// A moving picture on the X server in $DISPLAY, for the picture-path
// benchmarks: painted by a process of its own, so that its cost is not the
// measured program's.
//
// Scenes: "full" changes every pixel every frame, the worst case (coloured
// blocks that scroll, with four large "windows" sliding over them); "window"
// moves one real window over a still desktop (the server repaints what it
// uncovers), like dragging a window.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

class MovingPicture {
 public:
  MovingPicture(bool windowScene) : windowScene_(windowScene) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to $DISPLAY");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    root_ = screen->root;
    visual_ = screen->root_visual;
    desktop_ = makeWindow(0, 0, width_, height_, 0x204060);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, desktop_, 0, nullptr);
    if (windowScene_) {
      drawBlocks(desktop_, 0);  // a still desktop, drawn once
      moving_ = makeWindow(0, 0, width_ / 3, height_ / 3, 0xe8e8e8);
      gcMoving_ = xcb_generate_id(connection_);
      xcb_create_gc(connection_, gcMoving_, moving_, 0, nullptr);
      // Some "text" in the window, moved with it by the server.
      std::vector<xcb_rectangle_t> lines;
      for (int y = 20; y + 10 < height_ / 3; y += 18) {
        lines.push_back({12, static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width_ / 3 - 40), 8});
      }
      fill(moving_, gcMoving_, 0x303030, lines);
    }
    sync();
  }

  ~MovingPicture() {
    xcb_destroy_window(connection_, desktop_);
    if (moving_) xcb_destroy_window(connection_, moving_);
    sync();
    xcb_disconnect(connection_);
  }

  xcb_connection_t* connection() const { return connection_; }

  MovingPicture(const MovingPicture&) = delete;
  MovingPicture& operator=(const MovingPicture&) = delete;

  // Draws `frame` and waits until the server has drawn it.
  void draw(int frame) {
    paint(frame);
    sync();
  }

  // Sends the requests that draw `frame`, without waiting for them.
  void paint(int frame) {
    if (windowScene_) {
      const int x = (frame * 9) % (width_ - width_ / 3);
      const int y = (frame * 5) % (height_ - height_ / 3);
      const std::uint32_t position[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
      xcb_configure_window(connection_, moving_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    } else {
      drawBlocks(desktop_, frame);
      for (int w = 0; w < 4; ++w) {
        const int x = (frame * (3 + w) + w * width_ / 4) % width_;
        const int y = (frame * (2 + w) + w * height_ / 5) % height_;
        fill(desktop_, gc_, 0xe8e8e8 - static_cast<std::uint32_t>(w) * 0x202020,
             {{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
               static_cast<std::uint16_t>(width_ / 3), static_cast<std::uint16_t>(height_ / 3)}});
      }
    }
  }

  // Paints `rate` frames per second on a fixed schedule until `until`.
  void run(double rate, std::chrono::steady_clock::time_point until) {
    const auto start = std::chrono::steady_clock::now();
    const auto interval = std::chrono::duration<double>(1.0 / rate);
    for (int frame = 0;; ++frame) {
      const auto at =
          start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval * frame);
      if (at >= until) return;
      std::this_thread::sleep_until(at);
      draw(frame);
    }
  }

 private:
  xcb_window_t makeWindow(int x, int y, int width, int height, std::uint32_t rgb) {
    const xcb_window_t id = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, id);
    return id;
  }

  void drawBlocks(xcb_window_t window, int frame) {
    constexpr int block = 24;
    constexpr int colours = 24;
    std::vector<std::vector<xcb_rectangle_t>> byColour(colours);
    const int shift = (frame * 5) % block;
    for (int y = 0; y < height_; y += block) {
      for (int x = -block; x < width_; x += block) {
        const unsigned hash =
            static_cast<unsigned>((x / block + frame / 3) * 73856093 ^ (y / block) * 19349663);
        byColour[hash % colours].push_back({static_cast<std::int16_t>(x + shift),
                                            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(block),
                                            static_cast<std::uint16_t>(block)});
      }
    }
    for (int c = 0; c < colours; ++c) fill(window, gc_, colourOf(c), byColour[static_cast<std::size_t>(c)]);
  }

  static std::uint32_t colourOf(int c) {
    return (static_cast<std::uint32_t>(c * 37 % 256) << 16) |
           (static_cast<std::uint32_t>(c * 91 % 256) << 8) | static_cast<std::uint32_t>(c * 53 % 256);
  }

  void fill(xcb_window_t window, xcb_gcontext_t gc, std::uint32_t rgb,
            const std::vector<xcb_rectangle_t>& rects) {
    if (rects.empty()) return;
    xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &rgb);
    xcb_poly_fill_rectangle(connection_, window, gc, static_cast<std::uint32_t>(rects.size()), rects.data());
  }

  void sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  bool windowScene_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_visualid_t visual_ = 0;
  int width_ = 0;
  int height_ = 0;
  xcb_window_t desktop_ = 0;
  xcb_window_t moving_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_gcontext_t gcMoving_ = 0;
};

}  // namespace bench
