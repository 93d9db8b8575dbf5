#pragma once

// A frame counter drawn as a bar code in the top-left corner of the screen
// (or of a picture rendered in memory) and read back from a decoded or a
// converted picture, for the benchmarks that follow frames one by one:
// 16 cells with the counter's bits, then 16 with their complement, so that
// a picture caught halfway between two codes is not misread. Each cell is a
// white or black square of `cell` screen pixels.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace bench {

struct FrameCounterCode {
  static constexpr int bits = 16;
  static constexpr int cell = 24;
  static constexpr int width = cell * bits * 2;
  static constexpr int height = cell;

  // An X window to draw in, and the graphics context to draw with.
  struct Canvas {
    xcb_window_t window = XCB_NONE;
    xcb_gcontext_t gc = XCB_NONE;
  };

  // Where the code lies in a picture: rows `stride` bytes apart, the picture
  // `pictureWidth` pixels wide for a screen `screenWidth` wide.
  struct Layout {
    int stride = 0;
    int pictureWidth = 0;
    int screenWidth = 0;
  };

  // Fills `canvas.window` (at least width × height, at the screen's origin)
  // with the code of `counter`.
  static void draw(xcb_connection_t* connection, Canvas canvas, std::uint32_t counter) {
    std::vector<xcb_rectangle_t> white;
    std::vector<xcb_rectangle_t> black;
    for (int index = 0; index < bits * 2; ++index) {
      const bool bit = ((counter >> (index % bits)) & 1) != 0;
      const bool on = index < bits ? bit : !bit;
      (on ? white : black).push_back({static_cast<std::int16_t>(index * cell), 0, cell, cell});
    }
    const std::uint32_t whitePixel = 0xffffff;
    const std::uint32_t blackPixel = 0;
    xcb_change_gc(connection, canvas.gc, XCB_GC_FOREGROUND, &whitePixel);
    xcb_poly_fill_rectangle(connection, canvas.window, canvas.gc, static_cast<std::uint32_t>(white.size()),
                            white.data());
    xcb_change_gc(connection, canvas.gc, XCB_GC_FOREGROUND, &blackPixel);
    xcb_poly_fill_rectangle(connection, canvas.window, canvas.gc, static_cast<std::uint32_t>(black.size()),
                            black.data());
  }

  // Draws the code of `counter` into 32-bit pixels (BGRA or BGRX) at the
  // top-left corner, rows `stride` bytes apart.
  static void stamp(std::uint8_t* pixels, int stride, std::uint32_t counter) {
    for (int index = 0; index < bits * 2; ++index) {
      const bool bit = ((counter >> (index % bits)) & 1) != 0;
      const std::uint8_t value = (index < bits ? bit : !bit) ? 255 : 0;
      for (int y = 0; y < cell; ++y) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = index * cell; x < (index + 1) * cell; ++x) {
          std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
          p[0] = p[1] = p[2] = value;
          p[3] = 255;
        }
      }
    }
  }

  // The counter in a picture's luma plane, or none when the code does not
  // check.
  static std::optional<std::uint32_t> read(const std::uint8_t* luma, Layout layout) {
    return readSamples(luma, 1, layout);
  }

  // The same in 32-bit pixels (BGRA or BGRX), as a viewer paints them.
  static std::optional<std::uint32_t> readPixels(const std::uint8_t* pixels, Layout layout) {
    // The green byte stands for the cell's brightness.
    return readSamples(pixels + 1, 4, layout);
  }

 private:
  // `step` bytes from one pixel's sample to the next.
  static std::optional<std::uint32_t> readSamples(const std::uint8_t* samples, int step, Layout layout) {
    const double scale = static_cast<double>(layout.pictureWidth) / layout.screenWidth;
    const auto cellOn = [&](int index) {
      const int x = static_cast<int>((index * cell + cell / 2.0) * scale);
      const int y = static_cast<int>(cell / 2.0 * scale);
      return samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.stride) +
                     static_cast<std::size_t>(x) * static_cast<std::size_t>(step)] > 128;
    };
    std::uint32_t counter = 0;
    for (int bit = 0; bit < bits; ++bit) {
      const bool on = cellOn(bit);
      if (on == cellOn(bit + bits)) return std::nullopt;
      if (on) counter |= 1u << bit;
    }
    return counter;
  }
};

}  // namespace bench
