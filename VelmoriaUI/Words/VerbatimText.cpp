/*
 * Doubles Qt's marks in a copy of the name, since QString::replace changes the string it is called
 * on.
 */
#include "VelmoriaUI/Words/VerbatimText.h"

namespace velmoria::ui {

QString withoutMnemonics(const QString& name) {
  QString result = name;
  return result.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString asWindowTitle(const QString& name) {
  QString result = name;
  return result.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

}  // namespace velmoria::ui
