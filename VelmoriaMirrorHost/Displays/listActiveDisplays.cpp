/*
 * Reads the X displays through the connection service and converts them to the form the viewer
 * gets. Names are collected from the whole list first, then each display is converted in turn, and
 * those makeRemoteDisplay rejects are left out without disturbing the order of the rest.
 */
#include "VelmoriaMirrorHost/Displays/listActiveDisplays.h"

#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/CaptureError.h"

namespace velmoria {

std::optional<MirrorRemoteDisplay> makeRemoteDisplay(const platform::CaptureDisplay& display,
                                                     const std::map<std::uint32_t, std::string>& names) {
  // Zero in `mirrors` marks a display that shows its own content. A 0x1080 display is rejected
  // here as well.
  if (display.width < 1 || display.height < 1 || display.mirrors != 0) return std::nullopt;
  MirrorRemoteDisplay remote;
  remote.id = display.id;
  // The X screen counts whole pixels, one per point: nothing to round.
  remote.x = display.x;
  remote.y = display.y;
  remote.width = display.width;
  remote.height = display.height;
  remote.isMain = display.isMain;
  remote.isBuiltIn = display.isBuiltIn;
  const auto name = names.find(display.id);
  remote.name = name == names.end() ? std::string() : name->second;
  return remote;
}

std::vector<MirrorRemoteDisplay> listActiveDisplays(platform::XConnectionService& x) {
  std::vector<platform::CaptureDisplay> displays;
  // Only CaptureError becomes an empty list, so callers cannot tell a failed read from a screen
  // without displays. Other exceptions pass through.
  try {
    displays =
        x.query([](const platform::XConnection& connection) { return platform::readDisplays(connection); });
  } catch (const platform::CaptureError&) {
    return {};
  }
  std::map<std::uint32_t, std::string> names;
  for (const auto& display : displays) names.emplace(display.id, display.name);  // the first name wins
  std::vector<MirrorRemoteDisplay> result;
  for (const auto& display : displays) {
    if (auto remote = makeRemoteDisplay(display, names)) result.push_back(std::move(*remote));
  }
  return result;
}

}  // namespace velmoria
