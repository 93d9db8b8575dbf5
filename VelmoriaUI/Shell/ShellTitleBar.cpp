/*
 * Lays out one optional widget in a row without margins; the stretch after it takes the spare
 * width. Null content leaves the row empty.
 */
#include "VelmoriaUI/Shell/ShellTitleBar.h"

#include <QHBoxLayout>

namespace velmoria::ui {

ShellTitleBar::ShellTitleBar(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (content_) row->addWidget(content_, 0, Qt::AlignLeading | Qt::AlignVCenter);
  row->addStretch(1);
}

}  // namespace velmoria::ui
