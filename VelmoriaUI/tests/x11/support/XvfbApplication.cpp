#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include "VelmoriaPlatform/TestSupport/Artefacts.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <cstdlib>
#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORIA_LEAK_CHECKED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define VELMORIA_LEAK_CHECKED 1
#endif
#ifdef VELMORIA_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace velmoria::uitest {

namespace {

// Qt's accessibility bridge starts with the first widget that changes and
// looks for the session bus at once, which starts Qt's D-Bus thread. A test
// program that ends a moment later can end while that thread is still
// winding down, and the leak checker then reports the thread's own record
// inside Qt. The bridge is started here, once, with the checker looking away
// from what it allocates; everything the tests allocate is still checked.
void startAccessibilityBridge() {
#ifdef VELMORIA_LEAK_CHECKED
  __lsan::ScopedDisabler qtsOwnThread;
#endif
  QAccessible::isActive();
}

std::string& reason() {
  static std::string text = "the test environment did not start";
  return text;
}

class XvfbApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string whyNot;
    server_ = testsupport::XvfbServer::start(1280, 800, &whyNot);
    if (server_) {
      setenv("DISPLAY", server_->display().c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      reason().clear();
    } else {
      // Tests skip; the application still needs a platform to exist.
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      reason() = whyNot;
    }
    // The widgets need no session bus; without one Qt would try to start or
    // find one (and the D-Bus library keeps a buffer it never frees).
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_FONT_DPI", "96", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    startAccessibilityBridge();
  }
  void TearDown() override {
    application_.reset();
    server_.reset();
  }

 private:
  int argc_ = 1;
  char name_[12] = "velmoria-ui";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<testsupport::XvfbServer> server_;
  std::unique_ptr<QApplication> application_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new XvfbApplication);

}  // namespace

const std::string& whyNoX() {
  return reason();
}

void showAndWait(QWidget* window) {
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
}

void syncWithServer() {
  for (int i = 0; i < 2; ++i) {
    QCoreApplication::processEvents();
    // A round trip to the server that also delivers the events it sent
    // before answering.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
  }
}

void setDark(QWidget* window, bool dark) {
  QPalette palette = QApplication::style()->standardPalette();
  if (dark) {
    palette.setColor(QPalette::Window, QColor(0x1C, 0x1C, 0x1E));
    palette.setColor(QPalette::WindowText, QColor(0xF5, 0xF5, 0xF7));
    palette.setColor(QPalette::Base, QColor(0x2C, 0x2C, 0x2E));
    palette.setColor(QPalette::Text, QColor(0xF5, 0xF5, 0xF7));
    palette.setColor(QPalette::Button, QColor(0x2C, 0x2C, 0x2E));
    palette.setColor(QPalette::ButtonText, QColor(0xF5, 0xF5, 0xF7));
  }
  window->setPalette(palette);
}

QImage grabOf(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

void saveArtefact(const QImage& image, const QString& name) {
  const QString folder = QString::fromStdString(testsupport::artefactsFolder());
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace velmoria::uitest
