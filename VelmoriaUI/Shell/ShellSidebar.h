#pragma once

#include "VelmoriaUI/Fade/ScrollEdgeFade.h"
#include "VelmoriaUI/Form/VelLabel.h"

#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace velmoria::ui {

class ScrollEdgeFadeOverlay;
class SidebarSectionTitle;

// The content of a shell's sidebar column: a fixed area at the top, a
// scrolling list, and a fixed area at the bottom. The list starts 30 points
// down (the window's buttons row), inset 10 at the leading and 8 at the
// trailing side; its top fades out over 8 points at rest (2 when there is
// top content), growing to 12 as the list is scrolled, and its bottom fades
// over 12 points, with the end of the list padded as much. No scroll bars
// are shown; the wheel and the keyboard still scroll.
class ShellSidebar : public QWidget {
  Q_OBJECT

 public:
  explicit ShellSidebar(QWidget* parent = nullptr);

  // Adds an item (rows, sections, …) to the scrolling list, the fixed top
  // area or the fixed bottom area. The sidebar owns it.
  void addItem(QWidget* item);
  void addTop(QWidget* item);
  void addBottom(QWidget* item);

  QScrollArea* list() const { return scroll_; }
  ScrollEdgeFadeOverlay* fades() const { return fades_; }
  // The gap above the list: 8, or 2 under top content.
  double gap() const;
  // How far the list is scrolled under its top edge, up to 12 − gap().
  double topScrollDistance() const { return topScrollDistance_; }
  // The top fade the list has now.
  ScrollEdgeFade topFade() const;

 private:
  void refresh();

  QWidget* top_;
  QVBoxLayout* topItems_;
  QScrollArea* scroll_;
  QWidget* listContent_;
  QVBoxLayout* items_;
  QWidget* bottom_;
  QVBoxLayout* bottomItems_;
  ScrollEdgeFadeOverlay* fades_ = nullptr;
  double topScrollDistance_ = 0;
};

// The sections of a sidebar list, 18 apart.
class SidebarSections : public QWidget {
  Q_OBJECT

 public:
  explicit SidebarSections(QWidget* parent = nullptr);
  void addSection(QWidget* section);

 private:
  QVBoxLayout* column_;
};

// A sidebar section's title: a heading for assistive technologies.
class SidebarSectionTitle : public VelLabel {
  Q_OBJECT

 public:
  explicit SidebarSectionTitle(const QString& text, QWidget* parent = nullptr);
};

// A group of sidebar rows under an optional title (11 points, bold, in
// tertiary ink, a heading for assistive technologies), 2 apart.
class SidebarSection : public QWidget {
  Q_OBJECT

 public:
  explicit SidebarSection(std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
  void addRow(QWidget* row);

  SidebarSectionTitle* titleLabel() const { return title_; }

 private:
  SidebarSectionTitle* title_ = nullptr;
  QVBoxLayout* column_;
};

}  // namespace velmoria::ui
