#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelmoriaMirrorHost/Clipboard/SystemHostClipboard.h"
#include "VelmoriaMirrorHost/Input/MirrorEventPoster.h"
#include "VelmoriaMirrorHost/Permissions/MirrorInputTrust.h"
#include "VelmoriaMirrorHost/Permissions/MirrorPermissions.h"
#include "VelmoriaPlatform/Desktop/PermissionOverrides.h"
#include "VelmoriaPlatform/Input/KeyRepeatSettings.h"

namespace velmoria::platform {
class DispatchQueue;
class DisplayCapabilities;
class InputPoster;
class MainQueue;
class OutputVolume;
class Pasteboard;
}  // namespace velmoria::platform

namespace velmoria {

class MirrorHostDesktop;

// The host's platform services, built once by the application for the
// display it runs on and handed to everything that captures, posts input,
// reaches the clipboard, changes the volume or asks for permissions. The
// desktop back end is chosen here, once, from the session type: the X
// display, or in a Wayland session the desktop portal. Nothing below it
// keeps a process-wide instance; only the volume queue
// ("mirror.host.volume") and its busy flag are the process's.
//
// A service that cannot be opened (no display, no XTest, no sound server) is
// absent and logged; what depends on it then reports "not available" and
// the rest works. shutdown(), which the destructor runs too, winds the
// services down in order: held keys are released, lent keycodes and the
// XTest keyboard's repeat bits restored, then the clipboard, the volume
// connection, the permission checks and the input-trust queue stop, their
// threads joined. Holders of a service after that find it closed.
class HostServices {
 public:
  struct Options {
    std::string display = {};      // ":N" of the display to host; empty for $DISPLAY
    std::string pulseServer = {};  // a libpulse server string; empty for the default server
    // The longest a permission check waits for the display.
    std::chrono::milliseconds permissionTimeout{500};
    // Checks that answer "not allowed" whatever the display says (a Wayland
    // session, the test setting); the application passes
    // PermissionOverrides::process().
    platform::PermissionOverrides permissionOverrides{};
    // In a Wayland session (permissionOverrides.waylandSession) the screen
    // is shared and input taken through the desktop portal: where its
    // restore token is kept, and its bus (empty: the session bus).
    std::function<std::optional<std::string>()> loadPortalToken = {};
    std::function<void(const std::string& token)> savePortalToken = {};
    std::string portalBus = {};
  };

  explicit HostServices(Options options);
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  void shutdown();

  const Options& options() const { return options_; }
  // None when input cannot be posted to the display.
  const std::shared_ptr<platform::InputPoster>& input() const { return input_; }
  // None when the display cannot be opened.
  const std::shared_ptr<platform::Pasteboard>& pasteboard() const { return pasteboard_; }
  const std::shared_ptr<platform::OutputVolume>& outputVolume() const { return outputVolume_; }
  const std::shared_ptr<platform::DisplayCapabilities>& displayCapabilities() const { return capabilities_; }
  const MirrorPermissions& permissions() const { return permissions_; }
  // The desktop shared: the X display, or in a Wayland session
  // (permissionOverrides.waylandSession) the monitors its portal shares.
  // Never none.
  const std::shared_ptr<MirrorHostDesktop>& desktop() const { return desktop_; }

  // A session's input sink: posts where the desktop takes input now (the
  // X display through input(), or the portal's remote desktop when
  // granted), changes the default
  // sink's volume, asks permissions() before acting on the volume.
  std::shared_ptr<MirrorEventPoster> makeEventPoster() const;
  // The general pasteboard with the standard write step.
  SystemHostClipboard generalClipboard() const;
  // The user's key-repeat setting for the host's own repeat.
  platform::KeyRepeatSettings keyRepeat() const;
  // Where a MirrorInputTrust reads (off the main thread, on a queue of these
  // services) and publishes (on `main`).
  MirrorInputTrust::Scheduling inputTrustScheduling(const std::shared_ptr<platform::MainQueue>& main) const;
  // The longest edge the encoder a session would run keeps up with (the
  // software encoder's cap; none for a hardware one, or when no encoder
  // opens). The encoders are tried once, on the first call, the way a
  // session's encoder is chosen; later calls answer from that.
  std::optional<std::int64_t> encoderLongEdge() const;

 private:
  Options options_;
  std::shared_ptr<platform::InputPoster> input_;
  std::shared_ptr<platform::Pasteboard> pasteboard_;
  std::shared_ptr<platform::OutputVolume> outputVolume_;
  std::shared_ptr<platform::DisplayCapabilities> capabilities_;
  std::shared_ptr<MirrorHostDesktop> desktop_;
  MirrorPermissions permissions_;
  std::shared_ptr<platform::DispatchQueue> trustQueue_;
  mutable std::once_flag encoderAsked_;
  mutable std::optional<std::int64_t> encoderLongEdge_;
  bool shutDown_ = false;
};

}  // namespace velmoria
