#pragma once

#include <QMenu>

#include <functional>

#include "VelmoriaMirrorScreen/Support/DisplayWatch.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria::screen {

std::string_view inputModeTitle(MirrorDisplay::InputMode mode);
QString inputModeSymbol(MirrorDisplay::InputMode mode);

// The input-mode menu: why this window cannot control the remote computer,
// the direct and view-only rows (a row is left out when it may not be
// chosen), and help for a host without the input permission.
class InputMenu : public QMenu {
  Q_OBJECT
 public:
  InputMenu(MirrorDisplay& display, std::function<void()> permissionHelp, QWidget* parent = nullptr);

  // The label's symbol: the current mode's in control, else "eye".
  QString labelSymbol() const { return labelSymbol_; }
  void refresh();

 signals:
  void labelChanged();

 private:
  MirrorDisplay& display_;
  std::function<void()> permissionHelp_;
  QString labelSymbol_;
  DisplayWatch watch_;
};

}  // namespace velmoria::screen
