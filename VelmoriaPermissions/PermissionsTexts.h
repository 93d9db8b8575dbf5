#pragma once

#include "VelmoriaUI/Words/TextTable.h"

namespace velmoria {

// The texts of the permission guide and the login item ("Localizable").
const ui::TextTable& permissionsTexts();

}  // namespace velmoria
