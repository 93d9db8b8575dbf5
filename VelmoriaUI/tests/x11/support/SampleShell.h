#pragma once

#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

namespace velmoria::platform {
class Defaults;
}

namespace velmoria::ui {
class ShellFrame;
class ShellSidebar;
class SidebarRow;
class VelButtonBody;
}  // namespace velmoria::ui

namespace velmoria::uitest {

// User defaults in a folder of their own, removed with the object.
class ScratchDefaults {
 public:
  ScratchDefaults();
  ~ScratchDefaults();
  platform::Defaults& defaults() { return *defaults_; }
  // What a fresh reader of the file sees under `key`.
  std::optional<double> storedReal(const std::string& key) const;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<platform::Defaults> defaults_;
};

// A window shell like an app's library window: a sidebar of sections and
// rows (one selected, some with counts), a stage with a page of form
// sections, marks, app icons and buttons, and a title-bar row.
struct SampleShell {
  ui::ShellFrame* frame = nullptr;  // the window
  ui::ShellSidebar* sidebar = nullptr;
  ui::SidebarRow* selectedRow = nullptr;  // "Overview", with an action
  ui::SidebarRow* plainRow = nullptr;     // no action
  QWidget* stageContent = nullptr;
  ui::VelButtonBody* primary = nullptr;
  int rowClicks = 0;
};

// Built hidden, 1000 × 640; the caller owns `frame`. `sidebarOpen` absent:
// a frame without an open state.
std::unique_ptr<SampleShell> makeSampleShell(platform::Defaults& defaults, std::optional<bool> sidebarOpen);

}  // namespace velmoria::uitest
