#pragma once

#include "VelmoriaUI/Words/TextTable.h"

namespace velmoria {

// The application's own texts ("Localizable"). The keys keep their names;
// the texts say "computer", since the other machines are not Macs here.
const ui::TextTable& remoteTexts();

// One text of the table by its key.
inline QString remoteText(const char* key) {
  return remoteTexts().text(key);
}

}  // namespace velmoria
