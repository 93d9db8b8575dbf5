#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QMenu;
class QMenuBar;

namespace velmoria {

// The application's own entries of a window's menu bar: a File menu whose
// Quit (Ctrl+Q) ends the program, no settings and no new-window items (the
// application has neither), and a Help menu with the user guide and the
// privacy note that ship with the program, opened in the desktop's own
// applications. When the desktop does not open them (no opener, or one
// that ends in failure), or they are not installed, a message says where
// they are (or that they are missing) instead.
namespace RemoteCommands {

struct Documents {
  // Where a document of ProgramDocuments is; ProgramDocuments::locate for
  // this program's file when empty.
  std::function<std::optional<std::filesystem::path>(const std::string& name)> locate;
  // Opens a file, and tells `done` whether the desktop opened it: later, on
  // the main thread, never within the call. When empty, nothing is opened
  // and the message says where the document is.
  std::function<void(const std::filesystem::path& file, std::function<void(bool opened)> done)> open;
};

struct Menus {
  QMenu* file = nullptr;
  QMenu* help = nullptr;
};

// Adds the File and Help menus to `menuBar`, in that order. Each action's
// objectName is its text key.
Menus install(QMenuBar& menuBar, const Documents& documents = {});

}  // namespace RemoteCommands
}  // namespace velmoria
