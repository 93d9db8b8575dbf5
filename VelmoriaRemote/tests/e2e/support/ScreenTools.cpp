/*
 * Reads the computers' screens over the test's own xcb connections and measures or decodes the
 * pictures. A screenshot opens a connection, copies the root window's pixels into a QImage and
 * disconnects again. Failures come back as a connection in error, a null image or an empty
 * optional, so callers check the result at each stage.
 */
#include "VelmoriaRemote/tests/e2e/support/ScreenTools.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "VelmoriaRemote/tests/e2e/support/CommandRun.h"

namespace velmoria::apptest {

xcb_connection_t* connectToScreen(const AppComputer& computer) {
  // An X server's abstract address: a NUL, then the path its socket file
  // would have.
  const std::string display = computer.display();
  // Display ":7" gives "/tmp/.X11-unix/X7".
  const std::string path = "/tmp/.X11-unix/X" + display.substr(display.find(':') + 1);
  // Abstract addresses are separate in each network namespace, so the socket has to come from the
  // computer.
  const int fd = computer.localSocket();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Byte 0 of sun_path stays zero from the initialisation, and that NUL marks the address as
  // abstract.
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  // The length counts the family, the NUL and the path exactly. In an abstract name each byte
  // counts, so passing the whole structure with its trailing zeros would name another socket.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (fd >= 0) ::close(fd);
    return xcb_connect_to_fd(-1, nullptr);  // a connection in error
  }
  return xcb_connect_to_fd(fd, nullptr);  // owns the descriptor from here
}

QImage screenshot(const AppComputer& computer) {
  xcb_connection_t* connection = connectToScreen(computer);
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owned(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // The copy below relies on the four-byte pixels of depth 24, so a screen of another depth gives
  // a null image.
  if (screen == nullptr || screen->root_depth != 24) return {};
  const std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> reply(
      xcb_get_image_reply(connection,
                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                        screen->width_in_pixels, screen->height_in_pixels, ~0U),
                          nullptr),
      std::free);
  if (!reply) return {};
  const int width = screen->width_in_pixels;
  const int height = screen->height_in_pixels;
  const int length = xcb_get_image_data_length(reply.get());
  // A 320x240 screen needs 307200 bytes; a shorter reply would make the row copies read past its
  // end.
  if (length < width * height * 4) return {};
  // Depth 24 comes as 32 bits per pixel, blue first: Qt's RGB32 in memory.
  QImage image(width, height, QImage::Format_RGB32);
  const uint8_t* data = xcb_get_image_data(reply.get());
  for (int row = 0; row < height; ++row) {
    // Rows are copied one at a time because the image's memory is reached through scanLine, while
    // the source offset is simply row * width * 4.
    std::memcpy(image.scanLine(row), data + static_cast<std::size_t>(row) * width * 4,
                static_cast<std::size_t>(width) * 4);
  }
  return image;
}

std::filesystem::path keepImage(const QImage& image, const std::filesystem::path& folder,
                                const std::string& name) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / (name + ".png");
  image.save(QString::fromStdString(path.string()), "PNG");
  return path;
}

double regionDifference(const QImage& a, const QRect& inA, const QImage& b, const QRect& inB) {
  constexpr int side = 48;
  // Ignoring the aspect ratio brings both regions to the same 48x48 grid whatever their shapes, so
  // pixels can be compared by position.
  const QImage left = a.copy(inA)
                          .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
  const QImage right = b.copy(inB)
                           .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
  double total = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const QRgb p = left.pixel(x, y);
      const QRgb q = right.pixel(x, y);
      total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  }
  // The mean runs over 48 * 48 * 3 = 6912 channel values. Black against white adds 765 per pixel,
  // 1762560 in total, which gives 255.
  return total / (side * side * 3);
}

std::optional<std::string> readQRCode(const std::filesystem::path& png) {
  // The order matters: all symbologies are switched off first, then QR codes alone are switched on
  // again.
  const CommandResult read =
      runCapturing({"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", png.string()});
  if (!read.exited || read.status != 0 || read.output.empty()) return std::nullopt;
  std::string text = read.output;
  // --raw ends each symbol with a newline.
  if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace velmoria::apptest
