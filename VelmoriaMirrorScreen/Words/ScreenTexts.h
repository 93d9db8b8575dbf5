#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

#include "VelmoriaUI/Words/TextTable.h"

namespace velmoria::screen {

// The screen's own texts: key → English text, compiled in, so no lookup can
// fail at run time.
const ui::TextTable& screenTexts();

// The text of `key`; a missing key shows as itself.
QString screenText(std::string_view key);

// The text of `key` with its %1, %2, … filled from `arguments`; a missing
// key gives the arguments joined with nothing between them.
QString screenFormat(std::string_view key, const QStringList& arguments);

}  // namespace velmoria::screen
