/*
 * Shows a window-modal dialog that offers the open invitation's link as a code picture and through
 * a copy button, with a spinner while no link is waiting. The widgets are built once; after that
 * refresh() derives everything that changes from the model's phase and the caller's copied link.
 * It runs at construction, on each phase change and after a copy. The sheet keeps no link of its
 * own, and cancelling closes the dialog before the caller's callback runs.
 */
#include "VelmoriaRemote/Sheets/AddDeviceSheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "VelmoriaMirrorScreen/Status/LargeSpinner.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Sheets/QRImage.h"
#include "VelmoriaRemote/Sheets/SheetLook.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Symbols/VelSymbols.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/Window/QuitShortcut.h"

namespace velmoria {

namespace {

constexpr int pictureSide = 200;
constexpr int plateMargin = 14;
constexpr double plateRadius = 12;

// The white rounded plate the code picture sits on.
class CodePlate : public QWidget {
 public:
  explicit CodePlate(QWidget* parent) : QWidget(parent) {
    // 200 plus 14 on either side makes a plate of 228 by 228, and the layout margins in build()
    // leave exactly 200 by 200 for the picture.
    setFixedSize(pictureSide + 2 * plateMargin, pictureSide + 2 * plateMargin);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), plateRadius, plateRadius);
  }
};

// The icon is fixed to the widget's text colour and pixel ratio at the time of the call; a later
// change of either shows only when refresh() makes the icon again.
QIcon symbolIcon(const QString& name, const QWidget* widget) {
  const QColor color = widget->palette().color(QPalette::ButtonText);
  return QIcon(
      QPixmap::fromImage(ui::VelSymbols::image(name, QSizeF(16, 16), color, widget->devicePixelRatioF())));
}

}  // namespace

AddDeviceSheet::AddDeviceSheet(HostModel& model, CopiedLink copiedLink, Copy copy, Cancel cancel,
                               QWidget* parent)
    : QDialog(parent),
      model_(model),
      copiedLink_(std::move(copiedLink)),
      copy_(std::move(copy)),
      cancel_(std::move(cancel)) {
  // Comes before the subscription and the first refresh(), which use the widgets made here.
  build();
  phaseSubscription_ = model_.onPhaseChange.subscribe([this] { refresh(); });
  // The phase may already be `waiting` when the sheet opens, so the first state is read without
  // waiting for a change.
  refresh();
}

AddDeviceSheet::~AddDeviceSheet() = default;

void AddDeviceSheet::build() {
  setObjectName(QStringLiteral("addDeviceSheet"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(remoteTexts().text("hostAddDevice"));
  ui::addQuitShortcut(*this);
  setFixedWidth(sheetWidth);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
  stack->setSpacing(sheetSpacing);
  // The dialog takes its layout's size hint and cannot be resized by the user. The two wrapped
  // labels, each as wide as the sheet less its margins, keep that hint from falling below
  // `sheetWidth`.
  stack->setSizeConstraint(QLayout::SetFixedSize);

  auto* title =
      new ui::VelLabel(remoteTexts().text("hostAddDevice"), sheetTitleFont, ui::Vel::Palette::ink, this);
  stack->addWidget(title, 0, Qt::AlignHCenter);

  auto* plate = new CodePlate(this);
  auto* plateLayout = new QVBoxLayout(plate);
  plateLayout->setContentsMargins(plateMargin, plateMargin, plateMargin, plateMargin);
  picture_ = new QStackedWidget(plate);
  picture_->setFixedSize(pictureSide, pictureSide);
  auto* spinner = new screen::LargeSpinner(picture_);
  spinner->setObjectName(QStringLiteral("addDeviceSpinner"));
  // The plate stays white in either appearance, so the spinner is drawn as
  // on a light background.
  QPalette light = spinner->palette();
  light.setColor(QPalette::WindowText, ui::Vel::Palette::ink.resolve(ui::VelAppearance::light));
  spinner->setPalette(light);
  auto* spinnerHolder = new QWidget(picture_);
  auto* spinnerLayout = new QVBoxLayout(spinnerHolder);
  spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
  code_ = new QRImage({}, picture_);
  code_->setObjectName(QStringLiteral("addDeviceCode"));
  // The spinner page must be added first: refresh() selects it as index 0.
  picture_->addWidget(spinnerHolder);
  picture_->addWidget(code_);
  plateLayout->addWidget(picture_);
  stack->addWidget(plate, 0, Qt::AlignHCenter);

  auto* message =
      new ui::VelLabel(remoteTexts().text("hostWaitingMessage"), sheetBodyFont, ui::Vel::Palette::ink, this);
  message->setAlignment(Qt::AlignHCenter);
  message->setWordWrap(true);
  message->setFixedWidth(sheetWidth - 2 * sheetMargin);
  stack->addWidget(message, 0, Qt::AlignHCenter);

  auto* expiry = new ui::VelLabel(remoteTexts().text("hostWaitingExpiry"),
                                  {QFont::Normal, std::nullopt, {11, ui::VelTextStyle::footnote}},
                                  ui::Vel::Palette::tertiaryInk, this);
  expiry->setAlignment(Qt::AlignHCenter);
  expiry->setWordWrap(true);
  expiry->setFixedWidth(sheetWidth - 2 * sheetMargin);
  stack->addWidget(expiry, 0, Qt::AlignHCenter);

  auto* row = new QHBoxLayout;
  copyButton_ = new QPushButton(this);
  copyButton_->setObjectName(QStringLiteral("copyLinkButton"));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then press
  // one.
  copyButton_->setAutoDefault(false);
  connect(copyButton_, &QPushButton::clicked, this, [this] { copyLink(); });
  cancelButton_ = new QPushButton(remoteTexts().text("hostCancelAdding"), this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  cancelButton_->setAutoDefault(false);
  // Takes the same way as the Escape key, which QDialog also sends to reject(), so the cancel
  // callback runs in both cases.
  connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });
  row->addWidget(copyButton_);
  row->addStretch(1);
  row->addWidget(cancelButton_);
  stack->addLayout(row);
}

// Read from the model at each call, so a link from an ended invitation is not handed out.
std::optional<QUrl> AddDeviceSheet::waitingLink() const {
  const auto& phase = model_.phase();
  if (!phase.isWaiting()) return std::nullopt;
  return QUrl(QString::fromStdString(phase.link));
}

void AddDeviceSheet::refresh() {
  const auto link = waitingLink();
  if (link) {
    // The code carries the link exactly as the model made it.
    code_->setText(QString::fromStdString(model_.phase().link));
    picture_->setCurrentWidget(code_);
  } else {
    // Empties the hidden code as well, so that the ended invitation's link does not stay behind as
    // its text.
    code_->setText({});
    picture_->setCurrentIndex(0);
  }

  // The link is tested first because a missing link and a missing copy could otherwise compare as
  // equal. If link A was copied and a new invitation shows link B, the comparison fails and the
  // button offers copying again.
  const bool copied = link && copiedLink_ && copiedLink_() == link;
  const QString label = remoteTexts().text(copied ? "hostLinkCopied" : "hostCopyLink");
  copyButton_->setText(label);
  copyButton_->setIcon(
      symbolIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("link"), copyButton_));
  copyButton_->setEnabled(link.has_value());
}

void AddDeviceSheet::copyLink() {
  const auto link = waitingLink();
  // The phase is checked again at the click, whatever state the button was last drawn in.
  if (!link) return;
  if (copy_) copy_(*link);
  // The copied link lives with the caller; read it back.
  refresh();
}

void AddDeviceSheet::reject() {
  // `cancel` may end the sheet's presentation; nothing here runs after it.
  const Cancel cancel = cancel_;
  // Closes the dialog first, so the callback finds it already hidden.
  QDialog::reject();
  // Calls the local copy, not the member: the callable stays alive even if the callback destroys
  // the sheet.
  if (cancel) cancel();
}

void AddDeviceSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The canvas colour is resolved against this widget at each paint rather than stored, so a
  // repaint picks up the current one.
  painter.fillRect(rect(), ui::Vel::Palette::canvas.resolve(this));
}

}  // namespace velmoria
