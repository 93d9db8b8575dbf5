/*
 * Turns two environment values into flags and wraps permission checks according to them. Parsing
 * takes the values as arguments, so it can be tried without touching the real environment; the
 * process-wide instance feeds it the real ones. Just the two forced-missing flags replace a check,
 * while the Wayland flag is only recorded and logged here.
 */
#include "VelmoriaPlatform/Desktop/PermissionOverrides.h"

#include <cstdlib>
#include <string_view>

#include "VelmoriaPlatform/Desktop/DesktopLog.h"

namespace velmoria::platform {
namespace {

std::function<bool()> blocked(bool block, std::function<bool()> check) {
  // An empty check is passed through even when blocked, so a caller can still tell that there is
  // none.
  if (!check || !block) return check;
  return [] { return false; };
}

}  // namespace

PermissionOverrides PermissionOverrides::parse(Environment environment) {
  PermissionOverrides overrides;
  overrides.waylandSession =
      environment.sessionType != nullptr && std::string_view(environment.sessionType) == "wayland";
  const std::string_view words = environment.forceMissing != nullptr ? environment.forceMissing : "";
  std::size_t start = 0;
  while (start < words.size()) {
    // Without a further separator the end is clamped to the size, and the next start then lies
    // past it and ends the loop. In "accessibility, all" the first word ends at 13, the space at
    // 14 gives an empty word that is skipped, and "all" runs from 15 to 18.
    const std::size_t end = std::min(words.find_first_of(", ", start), words.size());
    const std::string_view word = words.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (word == "screen-recording" || word == "all") overrides.screenCaptureForcedMissing = true;
    if (word == "accessibility" || word == "all") overrides.inputPostingForcedMissing = true;
    if (word != "screen-recording" && word != "accessibility" && word != "all")
      desktopLog().warning(std::string(forceVariable) + ": unknown permission \"" + std::string(word) + "\"");
  }
  return overrides;
}

const PermissionOverrides& PermissionOverrides::process() {
  // The initialiser of a local static runs once even when threads race for it, so these messages
  // are logged at most once per process.
  static const PermissionOverrides overrides = [] {
    PermissionOverrides read =
        parse({.forceMissing = std::getenv(forceVariable), .sessionType = std::getenv("XDG_SESSION_TYPE")});
    if (read.screenCaptureForcedMissing || read.inputPostingForcedMissing)
      desktopLog().info(std::string(forceVariable) + " is set: permissions are reported missing");
    if (read.waylandSession)
      desktopLog().info("Wayland session: the screen is shared through the desktop portal");
    return read;
  }();
  return overrides;
}

std::function<bool()> PermissionOverrides::screenCapture(std::function<bool()> check) const {
  return blocked(blocksScreenCapture(), std::move(check));
}

std::function<bool()> PermissionOverrides::inputPosting(std::function<bool()> check) const {
  return blocked(blocksInputPosting(), std::move(check));
}

}  // namespace velmoria::platform
