/*
 * Shows a StatusContent by building a fresh widget tree for it and swapping that into the scroll
 * area. show() drops repeats and otherwise calls rebuild(), which lays out the header and the part
 * for the content's kind, then retires the old tree. Buttons call the functions in actions_, and
 * each carries its text key as a property, by which button() finds it.
 */
#include "VelmoriaMirrorScreen/Status/StatusView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "VelmoriaMirrorScreen/Status/LargeSpinner.h"
#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"
#include "VelmoriaUI/Font/VelSystemFont.h"

namespace velmoria::screen {

namespace {

constexpr int spacing = 20;
const char* const keyProperty = "velmoriaTextKey";

QPushButton* makeButton(QWidget* parent, std::string_view key, const std::function<void()>& action,
                        const QString& symbol = {}) {
  auto* button = new QPushButton(screenText(key), parent);
  if (!symbol.isEmpty()) button->setIcon(symbolIcon(symbol));
  button->setProperty(keyProperty, QString::fromUtf8(key.data(), qsizetype(key.size())));
  // The handler holds its own copy of the action, and an empty one makes the click do nothing.
  // With the button as context, the connection ends when the button is destroyed.
  QObject::connect(button, &QPushButton::clicked, button, [action] {
    if (action) action();
  });
  return button;
}

QLabel* centredLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  // Names and messages come from outside the view; plain text keeps QLabel from reading a "<" in
  // them as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

StatusView::StatusView(QString macName, Actions actions, QWidget* parent)
    : QScrollArea(parent), macName_(std::move(macName)), actions_(std::move(actions)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The window's own background covers the whole picture.
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
}

// This overload hides QWidget::show(), so making the view visible takes setVisible(true). built_
// lets the first call through even when its content equals the default, which would otherwise
// leave the view without its header.
void StatusView::show(const StatusContent& content) {
  if (built_ && content == content_) return;
  content_ = content;
  built_ = true;
  rebuild();
}

void StatusView::rebuild() {
  body_ = new QWidget;
  body_->setBackgroundRole(QPalette::Window);
  auto* outer = new QVBoxLayout(body_);
  // The equal stretches above and below share the spare height, which centres the items; once the
  // content is taller than the view they shrink and it scrolls.
  outer->addStretch(1);
  items_ = new QVBoxLayout;
  items_->setSpacing(spacing);
  outer->addLayout(items_);
  outer->addStretch(1);

  auto* header = centredLabel(macName_, body_);
  ui::velSystemFont(header, 22, QFont::Bold, std::nullopt, ui::VelTextStyle::title2);
  header->setAccessibleDescription(QStringLiteral("header"));
  items_->addWidget(header);

  // Kind `none` matches neither branch and leaves only the header.
  if (content_.kind == StatusContent::Kind::connecting) {
    auto* spinner = new LargeSpinner(body_, 20);
    spinner->setAccessibleName(screenText(content_.connectingLabel));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(spinner);
    row->addWidget(new QLabel(screenText(content_.connectingLabel), body_));
    row->addStretch(1);
    items_->addLayout(row);
    auto* cancel = new QHBoxLayout;
    cancel->addStretch(1);
    cancel->addWidget(makeButton(body_, "viewingCancel", actions_.close));
    cancel->addStretch(1);
    items_->addLayout(cancel);
  } else if (content_.kind == StatusContent::Kind::problem) {
    auto* icon = new QLabel(body_);
    icon->setPixmap(symbolIcon(content_.symbol, 40).pixmap(40, 40));
    icon->setAlignment(Qt::AlignHCenter);
    icon->setAccessibleName(content_.symbol);
    items_->addWidget(icon);
    auto* title = centredLabel(screenText(content_.titleKey), body_);
    ui::velSystemFont(title, 17, QFont::DemiBold, std::nullopt, ui::VelTextStyle::headline);
    items_->addWidget(title);
    items_->addWidget(centredLabel(content_.message, body_));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (content_.canRetry) {
      QPushButton* retry =
          makeButton(body_, "viewingRetry", actions_.retry, QStringLiteral("arrow.clockwise"));
      retry->setDefault(true);
      buttons->addWidget(retry);
    }
    if (actions_.problemActions) {
      // Called on each rebuild that shows a problem. The widget becomes a child of body_ and is
      // deleted with it, so the callback must hand out a new one each time.
      if (QWidget* extra = actions_.problemActions(content_.canRetry)) {
        extra->setParent(body_);
        buttons->addWidget(extra);
      }
    }
    QPushButton* close = makeButton(body_, "viewingClose", actions_.close);
    close->setFlat(true);
    buttons->addWidget(close);
    buttons->addStretch(1);
    items_->addLayout(buttons);
  }
  // The old content goes later: a rebuild may run inside one of its
  // buttons' clicked signal.
  if (QWidget* old = takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // Must follow takeWidget(): setWidget() deletes at once the widget the area still holds, which
  // could be the one whose button is being clicked.
  setWidget(body_);
}

QPushButton* StatusView::button(std::string_view key) const {
  // No body exists before the first show(). Afterwards body_ is the current tree, so buttons of an
  // old one still awaiting deletion are not found.
  if (!body_) return nullptr;
  const QString wanted = QString::fromUtf8(key.data(), qsizetype(key.size()));
  for (QPushButton* button : body_->findChildren<QPushButton*>())
    if (button->property(keyProperty).toString() == wanted) return button;
  return nullptr;
}

}  // namespace velmoria::screen
