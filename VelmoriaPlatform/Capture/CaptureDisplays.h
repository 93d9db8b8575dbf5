#pragma once

#include "VelmoriaPlatform/Capture/CaptureDisplay.h"
#include "VelmoriaPlatform/Capture/CaptureMonitor.h"
#include "VelmoriaPlatform/Capture/XConnection.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmoria::platform {

// The displays of an X screen: its RandR 1.5 monitors, described in server
// order. Without RandR 1.5 the whole screen is one display named "screen".
std::vector<CaptureDisplay> readDisplays(const XConnection& connection);

// The server's monitors, with the names of their outputs; empty without
// RandR 1.5 or on a failed request.
std::vector<CaptureMonitor> readMonitors(const XConnection& connection);

// Turns monitors into displays: identifiers, the main display, built-in
// panels and mirrors, as CaptureDisplay states them.
std::vector<CaptureDisplay> describeMonitors(const std::vector<CaptureMonitor>& monitors);

// A non-zero identifier from a monitor name (32-bit FNV-1a; 0 becomes 1).
std::uint32_t captureDisplayIdentifier(std::string_view name);

// An output of an internal panel: eDP, LVDS or DSI, in any case.
bool isBuiltInOutputName(std::string_view outputName);

}  // namespace velmoria::platform
