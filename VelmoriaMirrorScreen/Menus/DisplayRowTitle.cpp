/*
 * Chooses titles and symbols for display rows and text keys for picture qualities, numbering
 * displays that share a name.
 */
#include "VelmoriaMirrorScreen/Menus/DisplayRowTitle.h"

#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {

namespace {

// Composed and decomposed spellings of an accented letter compare equal after this.
QString composed(const std::string& name) {
  return QString::fromStdString(name).normalized(QString::NormalizationForm_C);
}

}  // namespace

QString displayRowTitle(const MirrorRemoteDisplay& display, std::size_t position,
                        std::span<const MirrorRemoteDisplay> displays) {
  if (display.name.empty())
    return screenFormat("viewingDisplayUnnamed", {QString::number(qulonglong(position) + 1)});

  const QString name = composed(display.name);
  std::size_t groupSize = 0;
  std::size_t index = 0;
  for (const MirrorRemoteDisplay& other : displays) {
    if (other.name.empty() || composed(other.name) != name) continue;
    // The index counts only displays with the same name: in Desk, Wall, Desk, Desk the last one
    // has index 2 and is numbered 3.
    if (other.id == display.id) index = groupSize;
    ++groupSize;
  }
  const QString verbatim = QString::fromStdString(display.name);
  // Zero occurs when the display is not in the list; its name is then shown as it is.
  if (groupSize <= 1) return verbatim;
  if (groupSize == 2)
    return screenFormat(index == 0 ? "viewingDisplayLeft" : "viewingDisplayRight", {verbatim});
  return screenFormat("viewingDisplayNumbered", {verbatim, QString::number(qulonglong(index) + 1)});
}

QString displayRowSymbol(const MirrorRemoteDisplay& display) {
  return display.isBuiltIn ? QStringLiteral("laptopcomputer") : QStringLiteral("display");
}

std::string_view qualityTitle(MirrorQuality quality) {
  switch (quality) {
    case MirrorQuality::standard:
      return "viewingQualityStandard";
    case MirrorQuality::sharp:
      return "viewingQualitySharp";
    case MirrorQuality::saver:
      return "viewingQualitySaver";
  }
  return "viewingQualityStandard";
}

}  // namespace velmoria::screen
