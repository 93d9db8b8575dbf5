#pragma once

#include <filesystem>
#include <string>

namespace velmoria::platform {

// The application's XDG autostart entry: a desktop entry file in the user's
// autostart folder that the desktop reads at login. The file present, and
// neither hiding itself (Hidden=true) nor switched off by the desktop's
// startup-applications settings (X-GNOME-Autostart-enabled=false), means the
// application opens at login; anything else means it does not.
class AutostartEntry {
 public:
  // The entry's file name: the application's identifier.
  static constexpr const char* fileName = "com.velmoria.remote.desktop";

  // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
  static std::filesystem::path standardFolder();
  // The entry in the standard folder.
  static AutostartEntry standard();

  explicit AutostartEntry(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  // Whether the desktop starts the application at login. A file that cannot
  // be read counts as absent.
  bool isEnabled() const;
  // Writes the entry that starts `executable` without arguments, replacing
  // any earlier one at once (writeFileAtomically). Throws
  // std::filesystem::filesystem_error.
  void write(const std::filesystem::path& executable) const;
  // Removes the entry; one that is absent already is fine. Throws
  // std::filesystem::filesystem_error.
  void remove() const;

  // The whole file for `executable`.
  static std::string contents(const std::filesystem::path& executable);
  // The Exec value that starts `program` with no arguments: quoted when it
  // holds a reserved character, with the quoting, field-code and string
  // escapes desktop entries require.
  static std::string execValue(const std::string& program);

 private:
  std::filesystem::path file_;
};

}  // namespace velmoria::platform
