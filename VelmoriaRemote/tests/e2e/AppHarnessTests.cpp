// The end-to-end harness checked on its own: the two computers come up in the
// test's namespace, each with its screen, bus and keyring, and the tools that
// read a screen, a clipboard and a terminal see what was put there.
#include <gtest/gtest.h>
#include <qrencode.h>
#include <xcb/xcb.h>

#include <QPainter>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "VelmoriaRemote/tests/e2e/support/DesktopTools.h"
#include "VelmoriaRemote/tests/e2e/support/HostTerminal.h"
#include "VelmoriaRemote/tests/e2e/support/TwoComputers.h"

namespace velmoria::apptest {
namespace {

// Makes `picture` the background of the computer's screen: what a window
// would show, without a program that has to keep running.
bool showAsBackground(const AppComputer& computer, const QImage& picture) {
  xcb_connection_t* connection = connectToScreen(computer);
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owned(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0) return false;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const QImage frame =
      picture.convertToFormat(QImage::Format_RGB32).scaled(screen->width_in_pixels, screen->height_in_pixels);
  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, frame.width(), frame.height());
  const xcb_gcontext_t context = xcb_generate_id(connection);
  xcb_create_gc(connection, context, pixmap, 0, nullptr);
  // Strips small enough for a request without BIG-REQUESTS.
  constexpr int strip = 32;
  for (int top = 0; top < frame.height(); top += strip) {
    const int rows = std::min(strip, frame.height() - top);
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, context, frame.width(), rows, 0, top, 0,
                  screen->root_depth, frame.width() * rows * 4, frame.constScanLine(top));
  }
  xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
  xcb_free_gc(connection, context);
  xcb_free_pixmap(connection, pixmap);
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  return xcb_connection_has_error(connection) == 0;
}

// A QR code of `text` the way an invitation sheet draws one: a pixel per
// module scaled up without smoothing, a four-module quiet zone, on white.
QImage qrPicture(const std::string& text, int scale) {
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (code == nullptr) return {};
  const int modules = code->width;
  QImage image(modules + 8, modules + 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if ((code->data[y * modules + x] & 1) != 0) image.setPixel(x + 4, y + 4, qRgb(0, 0, 0));
    }
  }
  QRcode_free(code);
  return image.scaled(image.width() * scale, image.height() * scale);
}

// Four coloured quarters and a diagonal: a picture whose shrunk copy is still
// recognisably itself.
QImage testCard(int width, int height, bool mirrored) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  for (int i = 0; i < 4; ++i) {
    const int quarter = mirrored ? 3 - i : i;
    painter.fillRect((i % 2) * width / 2, (i / 2) * height / 2, width / 2, height / 2, colours[quarter]);
  }
  painter.setPen(QPen(Qt::black, 12));
  painter.drawLine(0, 0, width, height);
  return image;
}

std::string networkNamespaceOf(const AppComputer& computer) {
  return computer.run({"readlink", "/proc/self/ns/net"}).output;
}

using AppHarness = TwoComputers;

TEST_F(AppHarness, BothComputersComeUpInTheTestsNamespaceEachWithItsOwnScreenAndKeyring) {
  // The namespace's address is on a running device, the only kind the host
  // offers, and both computers' programs see it and nothing of the machine.
  const CommandResult link = runCapturing({"ip", "-n", ns_->name(), "-o", "link", "show"});
  EXPECT_NE(link.output.find("LOWER_UP"), std::string::npos) << link.output;
  const CommandResult addresses = host_->run({"ip", "-o", "-4", "addr", "show"});
  EXPECT_NE(addresses.output.find(std::string(AppNamespace::address) + "/24"), std::string::npos)
      << addresses.output;
  EXPECT_EQ(networkNamespaceOf(*host_), networkNamespaceOf(*viewer_));
  EXPECT_NE(networkNamespaceOf(*host_), runCapturing({"readlink", "/proc/self/ns/net"}).output);

  EXPECT_NE(host_->display(), viewer_->display());
  EXPECT_NE(host_->home(), viewer_->home());
  EXPECT_EQ(host_->run({"sh", "-c", "echo \"$HOME\""}).output, host_->home().string() + "\n");

  // A secret stored on one computer is found there and not on the other.
  const std::vector<std::string> attributes = {"velmoria-test", "harness"};
  std::vector<std::string> store = {"secret-tool", "store", "--label=harness"};
  store.insert(store.end(), attributes.begin(), attributes.end());
  ASSERT_EQ(host_->run(store, "kept on the host").status, 0);
  std::vector<std::string> lookup = {"secret-tool", "lookup"};
  lookup.insert(lookup.end(), attributes.begin(), attributes.end());
  EXPECT_EQ(host_->run(lookup).output, "kept on the host");
  const CommandResult elsewhere = viewer_->run(lookup);
  EXPECT_TRUE(elsewhere.exited);
  EXPECT_EQ(elsewhere.output, "");
}

TEST_F(AppHarness, ScreenshotsReadQRCodesAndTellPicturesApart) {
  const std::string link = "com.velmoria.remote://connect#eyJrZXkiOiJoYXJuZXNzIn0";
  QImage hostScreen(AppComputer::screenWidth, AppComputer::screenHeight, QImage::Format_RGB32);
  hostScreen.fill(Qt::lightGray);
  QPainter(&hostScreen).drawImage(100, 100, qrPicture(link, 5));
  ASSERT_TRUE(showAsBackground(*host_, hostScreen));
  const QImage host = screenshot(*host_);
  ASSERT_EQ(host.size(), QSize(AppComputer::screenWidth, AppComputer::screenHeight));
  EXPECT_EQ(readQRCode(keepImage(host, artefacts_, "qr-host")), link);

  // The viewer shows a test card at full screen; the host a shrunk copy, and
  // beside it the card mirrored.
  ASSERT_TRUE(showAsBackground(*viewer_, testCard(640, 400, false)));
  hostScreen.fill(Qt::white);
  QPainter painter(&hostScreen);
  painter.drawImage(QRect(0, 0, 320, 200), testCard(640, 400, false));
  painter.drawImage(QRect(400, 0, 320, 200), testCard(640, 400, true));
  painter.end();
  ASSERT_TRUE(showAsBackground(*host_, hostScreen));
  keepScreens("cards");
  const QImage shown = screenshot(*host_);
  const QImage whole = screenshot(*viewer_);
  EXPECT_FALSE(readQRCode(keepImage(shown, artefacts_, "no-qr")).has_value());
  const QRect full(0, 0, AppComputer::screenWidth, AppComputer::screenHeight);
  EXPECT_LT(regionDifference(whole, full, shown, QRect(0, 0, 320, 200)), 8.0);
  EXPECT_GT(regionDifference(whole, full, shown, QRect(400, 0, 320, 200)), 60.0);
}

TEST_F(AppHarness, TypedTextReachesTheHostsTerminalAndEachComputerHasItsOwnClipboard) {
  const std::unique_ptr<HostTerminal> terminal = HostTerminal::open(*host_);
  ASSERT_TRUE(terminal);
  ASSERT_TRUE(focusWindow(*host_, terminal->window()));
  ASSERT_TRUE(typeText(*host_, "typed on the host 42"));
  ASSERT_TRUE(pressKeys(*host_, "Return"));
  EXPECT_TRUE(terminal->waitForText("typed on the host 42\n")) << terminal->text();
  keepScreens("terminal");

  // The window's place as the X server reports it is where its white
  // background shows on the black screen.
  const std::optional<QRect> placed = windowGeometry(*host_, terminal->window());
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->topLeft(), QPoint(0, 0))
      << placed->x() << "," << placed->y() << " " << placed->width() << "x" << placed->height();
  QImage white(placed->size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  QImage black(placed->size(), QImage::Format_RGB32);
  black.fill(Qt::black);
  const QImage screen = screenshot(*host_);
  const QRect whole(QPoint(0, 0), placed->size());
  EXPECT_LT(regionDifference(screen, *placed, white, whole), 20.0);
  EXPECT_LT(regionDifference(screen, placed->translated(placed->width() + 40, 0), black, whole), 1.0);

  const std::filesystem::path copied = viewer_->folder() / "copied.txt";
  std::ofstream(copied) << "copied on the viewer";
  // xclip serves the selection in the foreground until one paste took it.
  const auto owner = viewer_->launch(
      {"xclip", "-quiet", "-loops", "1", "-selection", "clipboard", "-i", copied.string()}, "xclip");
  std::optional<std::string> pasted;
  EXPECT_TRUE(waitFor([&] { return (pasted = readClipboard(*viewer_)).has_value(); }));
  EXPECT_EQ(pasted, "copied on the viewer");
  EXPECT_EQ(readClipboard(*host_).value_or(""), "");
}

}  // namespace
}  // namespace velmoria::apptest
