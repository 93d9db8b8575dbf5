/*
 * Builds the configuration and data paths from the environment at each call, without creating any
 * folder.
 */
#include "VelmoriaPlatform/Defaults/ApplicationFolders.h"

#include <cstdlib>

namespace velmoria::platform::ApplicationFolders {
namespace {

constexpr const char* kFolder = "velmoria-remote";

std::filesystem::path base(const char* variable, const std::filesystem::path& fallback) {
  const char* value = std::getenv(variable);
  // An empty value fails this test too, because its first character is the terminator, so it falls
  // back like an unset one.
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / fallback;
}

}  // namespace

std::filesystem::path config() {
  return base("XDG_CONFIG_HOME", ".config") / kFolder;
}

std::filesystem::path support() {
  return base("XDG_DATA_HOME", ".local/share") / kFolder;
}

}  // namespace velmoria::platform::ApplicationFolders
