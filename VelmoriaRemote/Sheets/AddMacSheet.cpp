/*
 * Lays out one column of title, message, refusal text and buttons, and afterwards changes only the
 * refusal text. Announcements from `others_` lead to refresh(), which reads the problem again. A
 * pasted link leaves through the paste button and `open_`; nothing here judges it.
 */
#include "VelmoriaRemote/Sheets/AddMacSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "VelmoriaRemote/Models/OtherMacs.h"
#include "VelmoriaRemote/Sheets/LinkPasteButton.h"
#include "VelmoriaRemote/Sheets/SheetLook.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/Window/QuitShortcut.h"

namespace velmoria {

namespace {

// The desktop's red for errors: the same in both appearances.
constexpr ui::VelColor problemRed{0xD70015, 0xFF453A, 1.0};

}  // namespace

AddMacSheet::AddMacSheet(OtherMacs& others, Open open, QWidget* parent)
    : QDialog(parent), others_(others), open_(std::move(open)) {
  // Must come first: refresh() writes to `problem_`, which is null until build() has made the
  // label.
  build();
  subscription_ = others_.subscribe([this] { refresh(); });
  // Shows a refusal that was already there when the sheet was made, without waiting for an
  // announcement.
  refresh();
}

AddMacSheet::~AddMacSheet() = default;

void AddMacSheet::build() {
  setObjectName(QStringLiteral("addMacSheet"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(remoteTexts().text("viewerAddMac"));
  ui::addQuitShortcut(*this);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
  stack->setSpacing(sheetSpacing);
  // Ties the sheet to its layout's size hint, so it grows and shrinks with the refusal line and
  // cannot be resized by hand.
  stack->setSizeConstraint(QLayout::SetFixedSize);
  // 400 - 2 * 24 = 352, the width at which both wrapped labels break their lines.
  const int lineWidth = sheetWidth - 2 * sheetMargin;

  auto* title =
      new ui::VelLabel(remoteTexts().text("viewerAddMac"), sheetTitleFont, ui::Vel::Palette::ink, this);
  stack->addWidget(title, 0, Qt::AlignLeft);

  auto* message = new ui::VelLabel(remoteTexts().text("viewerAddMacMessage"), sheetBodyFont,
                                   ui::Vel::Palette::secondaryInk, this);
  message->setWordWrap(true);
  message->setFixedWidth(lineWidth);
  stack->addWidget(message, 0, Qt::AlignLeft);

  problem_ = new ui::VelLabel({}, sheetBodyFont, problemRed, this);
  problem_->setObjectName(QStringLiteral("addMacProblem"));
  problem_->setWordWrap(true);
  problem_->setFixedWidth(lineWidth);
  stack->addWidget(problem_, 0, Qt::AlignLeft);

  auto* row = new QHBoxLayout;
  cancelButton_ = new QPushButton(remoteTexts().text("viewerCancel"), this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  // Push buttons in a QDialog are auto-default unless told otherwise; Return could then press
  // Cancel.
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });
  pasteButton_ = new LinkPasteButton(open_, this);
  row->addStretch(1);
  row->addWidget(cancelButton_, 0, Qt::AlignVCenter);
  row->addWidget(pasteButton_, 0, Qt::AlignVCenter);
  stack->addLayout(row);
}

void AddMacSheet::refresh() {
  const auto problem = others_.problemMessage();
  problem_->setText(problem ? remoteTexts().text(*problem) : QString());
  // A hidden label takes no room in the layout, so no gap stays when nothing was refused.
  problem_->setVisible(problem.has_value());
}

void AddMacSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Vel::Palette::canvas.resolve(this));
}

}  // namespace velmoria
