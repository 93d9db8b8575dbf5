#pragma once

#include <QMenu>

#include "VelmoriaMirrorScreen/Support/DisplayWatch.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria::screen {

// The quality picker: one checkable row per quality, the display's current
// one checked; choosing a row asks the display for it.
class QualityMenu : public QMenu {
  Q_OBJECT
 public:
  explicit QualityMenu(MirrorDisplay& display, QWidget* parent = nullptr);
  void refresh();

 private:
  MirrorDisplay& display_;
  DisplayWatch watch_;
};

// The display menu: one row per host display in list order, then "all
// displays" while the host allows it; the active choice is checked (none
// while it is automatic). Empty unless the display can switch.
class DisplayMenu : public QMenu {
  Q_OBJECT
 public:
  explicit DisplayMenu(MirrorDisplay& display, QWidget* parent = nullptr);
  void refresh();

 private:
  MirrorDisplay& display_;
  DisplayWatch watch_;
};

}  // namespace velmoria::screen
