/*
 * Builds a fixed-width column of title, text lines and actions, with a stretch at the end. Lines
 * go into a SheetLines widget and pick up its font and palette through Qt's inheritance, so
 * addLine() need not style them. Widgets are created without a parent and get one when they are
 * added to a layout already installed on its widget.
 */
#include "VelmoriaUI/Form/MacFormSheet.h"

#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmoria::ui {

namespace {

// With the 24 margins on both sides, 432 is left for the title, the lines and the actions.
constexpr int sheetWidth = 480;

// The lines' column: its font and colour are the ones its lines inherit.
class SheetLines : public QWidget {
 public:
  SheetLines() {
    velSystemFont(this, 13, QFont::Normal, std::nullopt, VelTextStyle::body);
    applyColor();
  }

 protected:
  bool event(QEvent* event) override {
    // The colour is resolved through this widget, so it is worked out again when the palette or
    // the parent changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColor();
    return QWidget::event(event);
  }

 private:
  void applyColor() {
    const QColor wanted = Vel::Palette::secondaryInk.resolve(this);
    // setPalette() sends another PaletteChange, which leads back here; stopping once the colour
    // matches ends that loop.
    if (palette().color(QPalette::WindowText) == wanted) return;
    // Only the text colours are set here; the rest still comes from above.
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, wanted);
    colors.setColor(QPalette::Text, wanted);
    setPalette(colors);
  }
};

}  // namespace

MacFormSheet::MacFormSheet(const QString& title, QWidget* parent)
    : QWidget(parent),
      title_(new VelLabel(title, {QFont::Bold, std::nullopt, {22, VelTextStyle::title}}, Vel::Palette::ink)),
      lines_(new SheetLines) {
  setFixedWidth(sheetWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  title_->setWordWrap(true);
  column->addWidget(title_);

  lineColumn_ = new QVBoxLayout(lines_);
  lineColumn_->setContentsMargins(0, 0, 0, 0);
  lineColumn_->setSpacing(8);
  column->addWidget(lines_);

  auto* actionRow = new QWidget;
  actions_ = new QHBoxLayout(actionRow);
  // The 4 on top adds to the column's spacing of 14, so the actions start 18 below the lines.
  actions_->setContentsMargins(0, 4, 0, 0);
  actions_->setSpacing(8);
  // The stretch comes first and actions are appended after it, which pushes them to the trailing
  // edge in the order they were added.
  actions_->addStretch(1);
  column->addWidget(actionRow);
  // A window taller than the sheet leaves the room below it.
  column->addStretch(1);
}

void MacFormSheet::addLine(QWidget* line) {
  lineColumn_->addWidget(line);
}

QLabel* MacFormSheet::addLine(const QString& text) {
  auto* line = new QLabel(text);
  // Plain text shows characters such as < and & as they are; a QLabel would otherwise guess
  // whether the text is markup.
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  addLine(line);
  return line;
}

void MacFormSheet::addAction(QWidget* action) {
  actions_->addWidget(action);
}

}  // namespace velmoria::ui
