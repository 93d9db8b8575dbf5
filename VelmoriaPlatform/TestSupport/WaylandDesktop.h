#pragma once

// The headless Wayland desktop of scripts/with-test-services, as the wayland
// tests reach it: its compositor (sway, with XWayland), the bus of its
// portal and PipeWire, the portal's output chooser, whose answers a test
// sets and whose questions it counts, and its clipboard as Wayland clients
// (wl-copy, wl-paste) use it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"

namespace velmoria::testsupport {

class WaylandDesktop {
 public:
  // The output the portal shares, and its size in the compositor.
  static constexpr const char* outputName = "HEADLESS-1";
  static constexpr int outputWidth = 640;
  static constexpr int outputHeight = 480;

  // Empty when the desktop runs; otherwise why the test skips.
  static std::string skipReason() {
    for (const char* name : {"VELMORIA_TEST_WAYLAND_DISPLAY", "VELMORIA_TEST_PORTAL_BUS",
                             "VELMORIA_TEST_PORTAL_CHOOSER", "VELMORIA_TEST_SWAYSOCK"}) {
      if (std::getenv(name) == nullptr)
        return std::string("no headless Wayland desktop (") + name +
               " is unset): run the test under scripts/with-test-services";
    }
    return {};
  }

  static std::string portalBus() { return variable("VELMORIA_TEST_PORTAL_BUS"); }
  static std::string waylandDisplay() { return variable("VELMORIA_TEST_WAYLAND_DISPLAY"); }
  static std::string xDisplay() { return variable("VELMORIA_TEST_XWAYLAND_DISPLAY"); }

  // What the chooser answers from now on: the output to share, or "" to decline.
  static void answerChooser(const std::string& output) {
    std::ofstream(variable("VELMORIA_TEST_PORTAL_CHOOSER") + "/answer", std::ios::trunc) << output << "\n";
  }
  // How often the desktop has asked its user which screen to share.
  static int questionsAsked() {
    std::ifstream asked(variable("VELMORIA_TEST_PORTAL_CHOOSER") + "/asked");
    int lines = 0;
    for (std::string line; std::getline(asked, line);) ++lines;
    return lines;
  }

  // A Wayland client that copies `text` and offers it until another copy
  // replaces it or the process goes (wl-copy in the foreground).
  static std::unique_ptr<ChildProcess> copy(const std::string& text) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        "env", "WAYLAND_DISPLAY=" + waylandDisplay(), "wl-copy", "--foreground", "--", text});
  }
  // What a Wayland client pastes now (wl-paste); none when nothing was copied.
  static std::optional<std::string> paste() {
    const std::string command =
        "WAYLAND_DISPLAY='" + waylandDisplay() + "' wl-paste --no-newline 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return text;
  }

  // Runs swaymsg with `arguments` against the compositor; false when it fails.
  static bool swaymsg(const std::string& arguments) {
    const std::string command =
        "swaymsg -s '" + variable("VELMORIA_TEST_SWAYSOCK") + "' " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // Shows a picture of four coloured quadrants (top left, top right, bottom
  // left, bottom right: 0xRRGGBB) on the output, drawn by swaybg, a Wayland
  // client. The file lives in `folder`, which the compositor's user must
  // be able to read.
  static bool showQuadrants(const std::string& folder, const std::uint32_t (&colours)[4]) {
    const std::string path = folder + "/quadrants.ppm";
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << "P6\n" << outputWidth << " " << outputHeight << "\n255\n";
      for (int y = 0; y < outputHeight; ++y) {
        for (int x = 0; x < outputWidth; ++x) {
          const std::uint32_t colour =
              colours[(y < outputHeight / 2 ? 0 : 2) + (x < outputWidth / 2 ? 0 : 1)];
          const char rgb[3] = {static_cast<char>(colour >> 16), static_cast<char>(colour >> 8),
                               static_cast<char>(colour)};
          file.write(rgb, 3);
        }
      }
    }
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    return swaymsg(std::string("output ") + outputName + " bg '" + path + "' stretch");
  }

 private:
  static std::string variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) throw std::runtime_error(std::string(name) + " is unset");
    return value;
  }
};

}  // namespace velmoria::testsupport
