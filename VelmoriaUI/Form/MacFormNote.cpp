/*
 * Configures a label as a wrapped, padded note.
 */
#include "VelmoriaUI/Form/MacFormNote.h"

#include "VelmoriaUI/Tokens/Vel.h"

namespace velmoria::ui {

MacFormNote::MacFormNote(const QString& text, QWidget* parent)
    : VelLabel(text, {QFont::Normal, std::nullopt, {12, VelTextStyle::footnote}}, Vel::Palette::tertiaryInk,
               parent) {
  setWordWrap(true);
  setContentsMargins(14, 8, 14, 0);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  // Lets a layout ask for the height at its actual width, since a narrower note wraps onto more
  // lines.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

}  // namespace velmoria::ui
