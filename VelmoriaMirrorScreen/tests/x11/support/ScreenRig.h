#pragma once

#include <QMainWindow>
#include <QMenu>

#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"
#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"

namespace velmoria::screentest {

using Mode = MirrorDisplay::InputMode;
using Capability = ViewerClipboardSession::HostCapability;

MirrorDevicePair pairNamed(std::uint8_t tag);
MirrorDisplayList listOf(const std::vector<std::pair<std::uint32_t, std::string>>& displays,
                         std::uint32_t current, bool canShowAll = false);

// A viewer window around a screen on a display controller that the test
// drives as its session would; the screen's callbacks are counted.
struct ScreenRig {
  struct Options {
    bool menuItems = false;
    bool isPreparing = false;
    bool canReconnect = false;
    std::optional<screen::MirrorScreenFailure> failure;
    QString macName = QStringLiteral("Studio «Büro»");
  };
  explicit ScreenRig(const Options& options);
  ScreenRig() : ScreenRig(Options{}) {}
  ~ScreenRig();

  MirrorDisplay& display() { return *displayRig.display; }
  // In control with the picture up.
  void connect() { displayRig.connect(); }

  displaytest::DisplayRig displayRig;
  int starts = 0;
  int connecteds = 0;
  int closes = 0;
  std::vector<bool> problemFlags;
  std::unique_ptr<QMainWindow> window;
  screen::MirrorScreen* screen = nullptr;
  QWidget* picture = nullptr;
};

// The texts of `menu`'s actions, in order; separators as "-".
QStringList texts(const QMenu* menu);
// The action of `menu` whose text starts with `text`.
QAction* actionStarting(const QMenu* menu, const QString& text);

}  // namespace velmoria::screentest
