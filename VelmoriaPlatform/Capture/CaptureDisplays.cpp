/*
 * Reads the RandR monitors from the X server and turns them into displays with identifiers, one
 * main display and mirror links. readDisplays is the way in: it passes what readMonitors
 * collected, or one monitor made up for the whole screen, to describeMonitors. That function and
 * the helpers it calls work on plain data without a connection, so the rules for identifiers, the
 * main display and mirrors do not depend on a server. The order of the monitors matters
 * throughout, since the earlier one wins wherever several qualify.
 */
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"

#include "VelmoriaPlatform/Support/XcbReply.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace velmoria::platform {

namespace {

std::string lowercase(std::string_view text) {
  std::string result(text);
  // tolower is undefined for negative values, which a plain char above 127 can be; hence the
  // unsigned parameter.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

bool sameRectangle(const CaptureDisplay& a, const CaptureDisplay& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

std::uint32_t captureDisplayIdentifier(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) {
    hash ^= c;
    // The product wraps modulo 2^32, as the hash requires. Changing either constant would change
    // the identifier of every name.
    hash *= 16777619u;
  }
  // 0 is kept free because CaptureDisplay::mirrors uses it for "none".
  return hash == 0 ? 1 : hash;
}

bool isBuiltInOutputName(std::string_view outputName) {
  const std::string name = lowercase(outputName);
  // Only the beginning counts: "eDP-1" becomes "edp-1" and matches, "DP-1" does not.
  for (std::string_view prefix : {"edp", "lvds", "dsi"}) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<CaptureDisplay> describeMonitors(const std::vector<CaptureMonitor>& monitors) {
  std::vector<CaptureDisplay> displays;
  // Runs parallel to displays, not to monitors: a monitor skipped below would shift the indices.
  std::vector<bool> primary;
  displays.reserve(monitors.size());
  for (const CaptureMonitor& monitor : monitors) {
    CaptureDisplay display;
    display.id = captureDisplayIdentifier(monitor.name);
    // Two names with one hash: the later monitor falls back to its atom,
    // which the server never reuses while it runs.
    const auto taken = [&](std::uint32_t id) {
      return std::any_of(displays.begin(), displays.end(),
                         [&](const CaptureDisplay& d) { return d.id == id; });
    };
    if (taken(display.id)) {
      // With no atom, or one already used as an identifier, the monitor is left out, since two
      // displays must not share an id. Monitors whose names could not be read all have the empty
      // name and so meet here.
      if (monitor.atom == 0 || taken(monitor.atom)) continue;
      display.id = monitor.atom;
    }
    display.name = monitor.name;
    display.x = monitor.x;
    display.y = monitor.y;
    display.width = monitor.width;
    display.height = monitor.height;
    display.isBuiltIn = std::any_of(monitor.outputNames.begin(), monitor.outputNames.end(),
                                    [](const std::string& output) { return isBuiltInOutputName(output); });
    displays.push_back(std::move(display));
    primary.push_back(monitor.isPrimary);
  }

  std::optional<std::size_t> main;
  for (std::size_t i = 0; i < displays.size() && !main; ++i) {
    if (primary[i]) main = i;
  }
  for (std::size_t i = 0; i < displays.size() && !main; ++i) {
    const CaptureDisplay& d = displays[i];
    // The display must contain the origin, not just touch it: at x = -1920 with width 1920 the sum
    // is 0 and it does not count. The sum is made in 64 bits because in 32 unsigned bits -3000 +
    // 1920 would wrap to a large positive number.
    if (d.x <= 0 && d.y <= 0 && static_cast<std::int64_t>(d.x) + d.width > 0 &&
        static_cast<std::int64_t>(d.y) + d.height > 0) {
      main = i;
    }
  }
  if (!main && !displays.empty()) main = 0;
  if (main) displays[*main].isMain = true;

  // Displays on one rectangle show one picture: the main display (else the
  // first) is the source, the others mirror it.
  for (std::size_t i = 0; i < displays.size(); ++i) {
    // The main display is a source even when an earlier one has the same rectangle. With A, B and
    // C on one rectangle and B the main one, A and C both mirror B.
    if (displays[i].isMain) continue;
    std::optional<std::size_t> source;
    if (main && sameRectangle(displays[*main], displays[i])) source = main;
    for (std::size_t j = 0; j < i && !source; ++j) {
      if (sameRectangle(displays[j], displays[i])) source = j;
    }
    if (source)
      displays[i].mirrors = displays[*source].mirrors != 0 ? displays[*source].mirrors : displays[*source].id;
  }
  return displays;
}

std::vector<CaptureMonitor> readMonitors(const XConnection& connection) {
  std::vector<CaptureMonitor> monitors;
  if (!connection.hasRandrMonitors()) return monitors;
  xcb_connection_t* c = connection.get();
  // The last argument, 1, asks for active monitors only. An error is not fetched; it shows as a
  // null reply.
  auto reply =
      xReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr));
  if (!reply) return monitors;

  // All name and output requests are sent before the first reply is awaited, so the wait is about
  // one round trip rather than one per request. Both vectors share their indices with monitors.
  std::vector<xcb_get_atom_name_cookie_t> nameCookies;
  std::vector<std::vector<xcb_randr_get_output_info_cookie_t>> outputCookies;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    // Points into the reply, which has to outlive this loop.
    const xcb_randr_monitor_info_t* info = it.data;
    CaptureMonitor monitor;
    monitor.atom = info->name;
    monitor.x = info->x;
    monitor.y = info->y;
    monitor.width = info->width;
    monitor.height = info->height;
    monitor.isPrimary = info->primary != 0;
    monitors.push_back(std::move(monitor));
    nameCookies.push_back(xcb_get_atom_name(c, info->name));
    std::vector<xcb_randr_get_output_info_cookie_t> cookies;
    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(info);
    for (int i = 0; i < xcb_randr_monitor_info_outputs_length(info); ++i) {
      cookies.push_back(xcb_randr_get_output_info(c, outputs[i], XCB_CURRENT_TIME));
    }
    outputCookies.push_back(std::move(cookies));
  }

  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // A failed request leaves the name empty but keeps the monitor with its rectangle.
    if (auto name = xReply(xcb_get_atom_name_reply(c, nameCookies[i], nullptr))) {
      // The name in the reply has no terminating zero, so its length must be passed.
      monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                              static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }
    for (const auto& cookie : outputCookies[i]) {
      // An output that cannot be read is left out; the monitor then may not be recognised as
      // built-in.
      if (auto output = xReply(xcb_randr_get_output_info_reply(c, cookie, nullptr))) {
        monitors[i].outputNames.emplace_back(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
            static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output.get())));
      }
    }
  }
  return monitors;
}

std::vector<CaptureDisplay> readDisplays(const XConnection& connection) {
  if (!connection.hasRandrMonitors()) {
    // Position and atom stay 0: the screen starts at the origin, and a single monitor cannot need
    // the atom as a substitute identifier.
    CaptureMonitor whole;
    whole.name = "screen";
    whole.width = connection.screen()->width_in_pixels;
    whole.height = connection.screen()->height_in_pixels;
    whole.isPrimary = true;
    return describeMonitors({whole});
  }
  return describeMonitors(readMonitors(connection));
}

}  // namespace velmoria::platform
