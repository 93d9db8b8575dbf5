#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

struct xcb_connection_t;

namespace velmoria::hosttest {

// Paints on an X display for tests that check what a host captured: one
// window of its own above everything, covering (x, y, width, height) of the
// root window, filled with solid rectangles. Every call returns once the X
// server has done it.
class ScreenPainter {
 public:
  struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
  };

  // Whether a captured pixel (blue, green, red) shows `colour`, each channel
  // within `tolerance` (the encoder's loss).
  static bool near(std::array<std::uint8_t, 3> bgr, Colour colour, int tolerance = 24) {
    return std::abs(bgr[2] - colour.red) <= tolerance && std::abs(bgr[1] - colour.green) <= tolerance &&
           std::abs(bgr[0] - colour.blue) <= tolerance;
  }

  ScreenPainter(const std::string& display, int x, int y, int width, int height);
  ~ScreenPainter();
  ScreenPainter(const ScreenPainter&) = delete;
  ScreenPainter& operator=(const ScreenPainter&) = delete;

  bool ready() const { return ready_; }
  // A rectangle in the window's own coordinates.
  void fill(int x, int y, int width, int height, Colour colour);
  void fillAll(Colour colour);

 private:
  void sync();

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t window_ = 0;
  std::uint32_t gc_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool ready_ = false;
};

}  // namespace velmoria::hosttest
