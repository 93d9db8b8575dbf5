/*
 * Lays out a form row by hand: an optional leading widget, a title with an optional subtitle, and
 * an optional trailing widget, all centred on one line. arrange() computes every rectangle and the
 * height for a given width without moving anything. The size hint, heightForWidth() and place()
 * all go through it, so the height reported matches the placement. Changes to the content call
 * updateGeometry() for the parent layout and then place() for the children.
 */
#include "VelmoriaUI/Form/MacFormRow.h"

#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Paint/PixelSnap.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

namespace {

constexpr qreal formRowSidePadding = 14;
constexpr qreal verticalPadding = 9.5;
constexpr qreal formRowMinimumHeight = 52;
constexpr qreal formRowSpacing = 12;
constexpr qreal leadingSlot = 28;
constexpr qreal textSpacing = 3;
// Wide enough for a few words before a long title wraps.
constexpr qreal narrowestText = 80;

// The width is rounded down so that wrapping is never judged by a fraction of a pixel the label
// may not get. A negative answer means the label's height does not depend on width, and its size
// hint is used.
qreal textHeight(const QLabel* label, qreal width) {
  const int h = label->heightForWidth(int(std::floor(width)));
  return h >= 0 ? h : label->sizeHint().height();
}

}  // namespace

// The two slots come in the row's own order, leading then trailing, and a
// widget in the wrong one shows at once in the layout and render tests.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): leading and trailing slots in the row's order
MacFormRow::MacFormRow(const QString& title, const std::optional<QString>& subtitle, QWidget* leading,
                       QWidget* trailing, QWidget* parent)
    : QWidget(parent),
      leading_(leading),
      title_(new VelLabel(title, {QFont::Normal, std::nullopt, {13, VelTextStyle::body}}, Vel::Palette::ink,
                          this)),
      subtitle_(new VelLabel(subtitle.value_or(QString()),
                             {QFont::Normal, std::nullopt, {11, VelTextStyle::subheadline}},
                             Vel::Palette::tertiaryInk, this)) {
  title_->setWordWrap(true);
  subtitle_->setWordWrap(true);
  // The subtitle label always exists; being hidden is what marks the subtitle as absent, here and
  // in arrange().
  subtitle_->setVisible(subtitle.has_value());
  if (leading_) leading_->setParent(this);
  setTrailing(trailing);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QString MacFormRow::title() const {
  return title_->text();
}

void MacFormRow::setTitle(const QString& title) {
  title_->setText(title);
  // The parent layout may not resize the row if its height stays the same, so the labels are also
  // placed directly.
  updateGeometry();
  place();
}

std::optional<QString> MacFormRow::subtitle() const {
  // isVisibleTo() ignores whether the row itself is on screen, so a subtitle is reported even
  // before the row is first shown.
  return subtitle_->isVisibleTo(this) ? std::optional<QString>(subtitle_->text()) : std::nullopt;
}

void MacFormRow::setSubtitle(const std::optional<QString>& subtitle) {
  subtitle_->setText(subtitle.value_or(QString()));
  subtitle_->setVisible(subtitle.has_value());
  updateGeometry();
  place();
}

void MacFormRow::setTrailing(QWidget* trailing) {
  // Passing the current widget again must stop here, or it would be deleted and then used.
  if (trailing_ == trailing) return;
  // The row owns its trailing widget: replacing it destroys the old one, so pointers to that
  // become invalid, and passing null just removes it.
  delete trailing_;
  trailing_ = trailing;
  if (trailing_) {
    trailing_->setParent(this);
    trailing_->show();
  }
  updateGeometry();
  place();
}

// Takes the side widgets off the width first and gives the rest to the text. With a leading widget
// and a trailing one 40 wide, a width of 400 leaves the text from 54 to 334, which is 280.
MacFormRow::Geometry MacFormRow::arrange(qreal width) const {
  Geometry g;
  qreal left = formRowSidePadding;
  qreal right = width - formRowSidePadding;
  QSizeF trailingSize;
  if (trailing_ && !trailing_->isHidden()) {
    trailingSize = trailing_->sizeHint().expandedTo(trailing_->minimumSizeHint());
    right -= trailingSize.width() + formRowSpacing;
  }
  const bool hasLeading = leading_ && !leading_->isHidden();
  if (hasLeading) left += leadingSlot + formRowSpacing;
  // The text never gets less than its narrowest width, which minimumSizeHint() reserves too.
  const qreal textWidth = std::max(right - left, narrowestText);

  const qreal titleH = textHeight(title_, textWidth);
  const bool hasSubtitle = !subtitle_->isHidden();
  const qreal subtitleH = hasSubtitle ? textHeight(subtitle_, textWidth) : 0;
  const qreal textH = titleH + (hasSubtitle ? textSpacing + subtitleH : 0);

  const qreal content = std::max({textH, hasLeading ? leadingSlot : 0.0, qreal(trailingSize.height())});
  // The tallest part sets the height: a title of 16 and a subtitle of 14 make 33 with their gap,
  // and 33 + 19 gives just the minimum of 52, while text 40 tall gives 59. Rounding up here means
  // the later int conversions cut nothing off.
  g.height = std::ceil(std::max(formRowMinimumHeight, content + 2 * verticalPadding));
  const qreal middle = g.height / 2;

  if (hasLeading) {
    // A leading widget that asks for no size of its own fills the slot.
    QSizeF icon = leading_->sizeHint();
    // The minimum is applied last and so wins over the maximum. A widget limited to 20 by 20 gets
    // that size, centred in the slot.
    if (!icon.isValid())
      icon = QSizeF(QSize(int(leadingSlot), int(leadingSlot))
                        .boundedTo(leading_->maximumSize())
                        .expandedTo(leading_->minimumSize()));
    const QPointF centre(formRowSidePadding + leadingSlot / 2, middle);
    g.leading = QRectF(centre - QPointF(icon.width(), icon.height()) / 2, icon);
  }
  // Title and subtitle are centred as one block: 33 tall in a row of 52, it starts at 26 - 16.5 =
  // 9.5.
  g.title = QRectF(left, middle - textH / 2, textWidth, titleH);
  if (hasSubtitle) g.subtitle = QRectF(left, g.title.bottom() + textSpacing, textWidth, subtitleH);
  if (trailing_ && !trailing_->isHidden())
    g.trailing = QRectF(width - formRowSidePadding - trailingSize.width(), middle - trailingSize.height() / 2,
                        trailingSize.width(), trailingSize.height());
  return g;
}

// Hidden children are skipped, as arrange() leaves no room for them and their rectangles stay
// empty.
void MacFormRow::place() {
  const Geometry g = arrange(width());
  if (leading_ && !leading_->isHidden()) leading_->setGeometry(snappedToPixels(g.leading));
  title_->setGeometry(snappedToPixels(g.title));
  if (!subtitle_->isHidden()) subtitle_->setGeometry(snappedToPixels(g.subtitle));
  if (trailing_ && !trailing_->isHidden()) trailing_->setGeometry(snappedToPixels(g.trailing));
}

QSize MacFormRow::sizeHint() const {
  // A nominal width, needed because the height depends on one; layouts get the height for the real
  // width from heightForWidth().
  const qreal width = 400;
  return QSize(int(width), int(arrange(width).height));
}

QSize MacFormRow::minimumSizeHint() const {
  // Comes to 108 for text alone and 148 with a leading widget.
  qreal width = 2 * formRowSidePadding + narrowestText;
  if (leading_ && !leading_->isHidden()) width += leadingSlot + formRowSpacing;
  if (trailing_ && !trailing_->isHidden()) width += trailing_->sizeHint().width() + formRowSpacing;
  return QSize(int(std::ceil(width)), int(formRowMinimumHeight));
}

int MacFormRow::heightForWidth(int width) const {
  return int(arrange(width).height);
}

void MacFormRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

bool MacFormRow::event(QEvent* event) {
  // A child that changes its size or shows or hides changes the row.
  if (event->type() == QEvent::LayoutRequest) {
    // The row has no QLayout of its own, so Qt sends it the request when a child's geometry
    // changes, and it must pass the change upwards and place the children itself.
    updateGeometry();
    place();
  }
  return QWidget::event(event);
}

}  // namespace velmoria::ui
