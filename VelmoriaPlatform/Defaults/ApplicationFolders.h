#pragma once

#include <filesystem>

namespace velmoria::platform {

// The application's own folders, after the XDG base directory rules: a
// variable that is unset or not an absolute path falls back to its default
// under $HOME.
namespace ApplicationFolders {

// $XDG_CONFIG_HOME/velmoria-remote (default ~/.config/velmoria-remote): the
// user defaults.
std::filesystem::path config();

// $XDG_DATA_HOME/velmoria-remote (default ~/.local/share/velmoria-remote):
// the application's own files, such as the host's removed-pairs list.
std::filesystem::path support();

}  // namespace ApplicationFolders
}  // namespace velmoria::platform
