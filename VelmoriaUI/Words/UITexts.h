#pragma once

#include "VelmoriaUI/Words/TextTable.h"

namespace velmoria::ui {

// The design kit's own texts.
const TextTable& uiTexts();

}  // namespace velmoria::ui
