#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

struct xcb_connection_t;

namespace velmoria::livetest {

// The host's side of an end-to-end test: a private X server of its own (not
// the one the test's Qt application shows its windows on) with one window of
// the test above everything, covering the whole screen, painted with solid
// rectangles and holding the keyboard focus. What the host session posts
// into it (keys, clicks) is written down, read by poll().
class HostDesk {
 public:
  struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
  };
  struct Key {
    std::uint8_t keycode = 0;
    // Of the keycode, shifted when Shift was down as the event happened.
    std::uint32_t keysym = 0;
    bool down = false;
  };
  struct Click {
    int x = 0;
    int y = 0;
    int button = 0;
    bool down = false;
  };

  // A `width` × `height` server with `monitors` laid out on it (each an
  // `xrandr --setmonitor` argument list); none, with the reason in
  // `whyNot`, when no server comes up.
  static std::unique_ptr<HostDesk> start(int width, int height,
                                         std::initializer_list<std::string_view> monitors,
                                         std::string* whyNot);
  ~HostDesk();
  HostDesk(const HostDesk&) = delete;
  HostDesk& operator=(const HostDesk&) = delete;

  const std::string& display() const { return xvfb_->display(); }
  QSize size() const { return {width_, height_}; }
  // Runs a shell command line with DISPLAY set to this server; its status.
  int run(const std::string& command) const { return xvfb_->run(command); }

  // Paints a rectangle of the window; kept and painted again on exposure.
  void fill(const QRect& rect, Colour colour);
  // The screen as it is now, `rect` of the root window.
  QImage grab(const QRect& rect) const;

  // Takes in what the server sent since the last call.
  void poll();
  const std::vector<Key>& keys() const { return keys_; }
  const std::vector<Click>& clicks() const { return clicks_; }
  // The printable characters of the key presses, in order.
  std::string typedText() const;

 private:
  HostDesk(std::unique_ptr<testsupport::XvfbServer> xvfb, int width, int height);
  bool open();
  void paint();
  void sync() const;
  std::uint32_t keysymOf(std::uint8_t keycode, bool shifted) const;

  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  int width_;
  int height_;
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t window_ = 0;
  std::uint32_t gc_ = 0;
  std::vector<std::pair<QRect, Colour>> fills_;
  std::uint8_t minKeycode_ = 0;
  int keysymsPerKeycode_ = 0;
  std::vector<std::uint32_t> keysyms_;
  std::vector<Key> keys_;
  std::vector<Click> clicks_;
};

}  // namespace velmoria::livetest
