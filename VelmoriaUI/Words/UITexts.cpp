/*
 * Keeps the kit's texts in a table built at compile time and hands out one shared reference to it.
 */
#include "VelmoriaUI/Words/UITexts.h"

#include <array>

namespace velmoria::ui {

namespace {

constexpr std::array<TextTable::Entry, 7> entries = {{
    {"sharedShowInMenuBar", "Show in System Tray"},
    {"sharedOpenAtLogin", "Open at Login"},
    {"sharedLoginItemsNeedsApproval", "Waiting for your approval in the desktop's startup applications."},
    {"sharedLoginItemsOpenSettings", "Open Startup Applications Settings"},
    {"shellSidebarWidth", "Sidebar width"},
    {"shellSidebarShow", "Show Sidebar"},
    {"shellSidebarHide", "Hide Sidebar"},
}};

// The table holds only a span over the entries, so the array must live as long as it does.
constexpr TextTable table{entries};

}  // namespace

const TextTable& uiTexts() {
  return table;
}

}  // namespace velmoria::ui
