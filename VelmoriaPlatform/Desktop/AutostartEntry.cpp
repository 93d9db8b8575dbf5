/*
 * Manages the desktop entry file that opens the application at login. Writing goes from the
 * executable's path through the Exec escapes into the full text, which then replaces the file in
 * one step. The check reads the file from disk at each call, so a switch made in the desktop's own
 * settings is seen. The object holds just a path, and nothing is remembered between calls.
 */
#include "VelmoriaPlatform/Desktop/AutostartEntry.h"

#include <fstream>
#include <string_view>
#include <system_error>

#include "VelmoriaPlatform/Defaults/ApplicationFolders.h"
#include "VelmoriaPlatform/Defaults/AtomicFile.h"
#include "VelmoriaPlatform/Desktop/DesktopLog.h"

namespace velmoria::platform {
namespace {

// The result is a view into the caller's text. A carriage return is cut at the end only, for lines
// that end in CRLF.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Characters that make an Exec argument need quotes.
bool isReserved(char c) {
  return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

}  // namespace

std::filesystem::path AutostartEntry::standardFolder() {
  // The configuration base is the parent of the application's own folder.
  return ApplicationFolders::config().parent_path() / "autostart";
}

AutostartEntry AutostartEntry::standard() {
  return AutostartEntry(standardFolder() / fileName);
}

bool AutostartEntry::isEnabled() const {
  std::ifstream file(file_);
  if (!file) return false;
  bool inEntry = false;
  // An existing file means on, and the keys below can only switch it off, so their order does not
  // matter.
  bool enabled = true;
  std::string line;
  while (std::getline(file, line)) {
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      // Keys of other groups are skipped: a Hidden=true below another heading has no effect.
      inEntry = text == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(text.substr(0, equals));
    const std::string_view value = trim(text.substr(equals + 1));
    if (key == "Hidden" && value == "true") enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
  }
  // The loop ends at the end of the file and on a read error alike; bad() tells the error apart.
  if (file.bad()) {
    desktopLog().warning("Cannot read the autostart entry " + file_.string());
    return false;
  }
  return enabled;
}

void AutostartEntry::write(const std::filesystem::path& executable) const {
  writeFileAtomically(file_, contents(executable));
}

void AutostartEntry::remove() const {
  std::error_code error;
  std::filesystem::remove(file_, error);
  // A file that is absent already sets no error code, so only a real failure throws.
  if (error) throw std::filesystem::filesystem_error("cannot remove the autostart entry", file_, error);
}

std::string AutostartEntry::contents(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velmoria Remote\n"
         "Exec=" +
         execValue(executable.string()) +
         "\n"
         "Icon=com.velmoria.remote\n"
         "Terminal=false\n";
}

// For example, /opt/a$b becomes "/opt/a\$b" by quoting and "/opt/a\\$b" in the file. The string
// escapes come last because a reader undoes them first, before it splits the arguments.
std::string AutostartEntry::execValue(const std::string& program) {
  // 1. Quoting: an argument with a reserved character goes in double quotes,
  //    inside which ", `, $ and \ take a backslash.
  std::string quoted;
  // An empty program becomes a pair of quotes, so that it still counts as an argument.
  bool needsQuotes = program.empty();
  for (char c : program) needsQuotes = needsQuotes || isReserved(c);
  if (needsQuotes) quoted.push_back('"');
  for (char c : program) {
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
    // 2. Field codes: a literal % is written %%.
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  if (needsQuotes) quoted.push_back('"');
  // 3. The value is a string: backslashes and control characters escaped.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value.push_back(c);
    }
  }
  return value;
}

}  // namespace velmoria::platform
