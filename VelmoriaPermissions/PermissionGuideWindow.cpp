/*
 * Builds and fills the window that explains one missing permission. The constructor lays out a
 * header row, an explanation and a note once; open() then swaps the icon and texts for the
 * requested pane, fixes the size, places the window and shows it. The order inside open() matters,
 * since the height depends on the texts and the position on the size. Closing only hides the
 * window, so the same one can be opened again.
 */
#include "VelmoriaPermissions/PermissionGuideWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "VelmoriaPermissions/PermissionsTexts.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Glass/RowActionButton.h"
#include "VelmoriaUI/Tokens/Vel.h"

namespace velmoria {

namespace {

using Pane = PermissionGuide::Pane;

ui::VelLabel* paragraph(double size, ui::VelColor color, ui::VelTextStyle style) {
  auto* label = new ui::VelLabel(
      QString(), ui::VelSystemFontModifier{QFont::Normal, std::nullopt, {size, style}}, color);
  label->setWordWrap(true);
  return label;
}

QString symbolOf(Pane pane) {
  return pane == Pane::screenRecording ? QStringLiteral("rectangle.dashed.badge.record")
                                       : QStringLiteral("cursorarrow.click.2");
}

}  // namespace

PermissionGuideWindow::PermissionGuideWindow(platform::PermissionOverrides overrides, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      overrides_(overrides),
      header_(new QWidget),
      title_(new ui::VelLabel(
          QString(),
          ui::VelSystemFontModifier{QFont::DemiBold, std::nullopt, {15, ui::VelTextStyle::headline}},
          ui::Vel::Palette::ink)),
      explanation_(paragraph(13, ui::Vel::Palette::secondaryInk, ui::VelTextStyle::body)),
      note_(paragraph(12, ui::Vel::Palette::tertiaryInk, ui::VelTextStyle::footnote)) {
  // The child widgets are created without a parent; adding them to these layouts hands them to
  // Qt's parent tree, which deletes them with the window.
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(8);
  headerRow->addWidget(title_, 1);
  // Only hides the window. The guide is not told, so its polls go on.
  headerRow->addWidget(new ui::RowActionButton(permissionsTexts().text("permissionGuideClose"),
                                               QStringLiteral("xmark"), [this] { hide(); }));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 16, 18, 18);
  column->setSpacing(10);
  column->addWidget(header_);
  column->addWidget(explanation_);
  column->addWidget(note_);
}

void PermissionGuideWindow::open(Pane pane, std::optional<QRect> source) {
  pane_ = pane;
  const ui::TextTable& texts = permissionsTexts();
  const bool screen = pane == Pane::screenRecording;
  const bool forced = screen ? overrides_.screenCaptureForcedMissing : overrides_.inputPostingForcedMissing;
  // A Wayland desktop grants both through its portal's question.
  const bool wayland = overrides_.waylandSession;

  // Deleting the old icon also takes it out of the layout; on the first open it is null and
  // nothing happens. The new one goes in at index 0, ahead of the title.
  delete icon_;
  icon_ = new ui::MacFormSymbol(symbolOf(pane));
  static_cast<QHBoxLayout*>(header_->layout())->insertWidget(0, icon_);
  title_->setText(texts.text(screen ? "permissionScreenRecordingTitle" : "permissionAccessibilityTitle"));
  explanation_->setText(
      texts.text(wayland  ? (screen ? "permissionScreenRecordingWayland" : "permissionAccessibilityWayland")
                 : screen ? "permissionScreenRecordingDetail"
                          : "permissionAccessibilityDetail"));
  // The forced state changes only the note; the explanation above still follows the pane and the
  // session.
  if (forced) {
    note_->setText(texts.format("permissionForcedMissing", {platform::PermissionOverrides::forceVariable}));
  } else {
    note_->setText(texts.text("permissionClosesWhenGranted"));
  }
  setWindowTitle(title_->text());

  // The labels wrap, so the height has to be worked out for the fixed width after the texts are
  // set. The size hint steps in when the layout gives no such height.
  const int height = layout()->totalHeightForWidth(windowWidth);
  setFixedSize(windowWidth, height > 0 ? height : layout()->totalSizeHint().height());
  // screenAt gives null when the centre of the source lies on no screen; the primary screen is
  // used then. With no screen at all the window is shown without being moved.
  QScreen* screenOfSource = source ? QGuiApplication::screenAt(source->center()) : nullptr;
  if (screenOfSource == nullptr) screenOfSource = QGuiApplication::primaryScreen();
  if (screenOfSource != nullptr) move(placement(source, size(), screenOfSource->availableGeometry()));
  show();
  raise();
}

void PermissionGuideWindow::dismiss() {
  hide();
}

// Adding the origin of the available area keeps the result right on a second screen, whose
// coordinates do not start at zero.
QPoint PermissionGuideWindow::placement(std::optional<QRect> source, QSize size, const QRect& available) {
  if (!source) {
    return QPoint(available.x() + (available.width() - size.width()) / 2,
                  available.y() + (available.height() - size.height()) / 2);
  }
  int x = source->x();
  int y = source->y() + source->height() + gap;
  // With a 200 high window on an 800 high screen, a source at y 700 and 28 high gives 736 below;
  // 936 passes the bottom edge, so y becomes 700 - 8 - 200 = 492.
  if (y + size.height() > available.y() + available.height()) y = source->y() - gap - size.height();
  // Inside the screen; a window larger than it keeps its top left corner on it.
  x = std::max(available.x(), std::min(x, available.x() + available.width() - size.width()));
  // Also catches a source with no room on either side: y 100 and height 660 gives -108 above,
  // which becomes 0.
  y = std::max(available.y(), std::min(y, available.y() + available.height() - size.height()));
  return QPoint(x, y);
}

void PermissionGuideWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Vel::Palette::canvas.resolve(this));
}

}  // namespace velmoria
