#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Portal/PortalError.h"
#include "VelmoriaPlatform/Portal/PortalStream.h"
#include "VelmoriaPlatform/Power/DBusLink.h"
#include "VelmoriaPlatform/Power/GLibLoopThread.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria::platform {

// One session of the desktop portal (org.freedesktop.portal.Desktop on the
// session bus) that shares every monitor, the pointer drawn into the
// pictures, and, where the desktop offers org.freedesktop.portal.RemoteDesktop,
// takes keyboard and pointer input in the same session (the combined session
// the portal offers). The desktop asks its user which screens to share when
// the session starts, unless a restore token of an earlier grant is still
// good; a grant hands out a new token (persist mode 2: until revoked).
//
// The portal is spoken to from a GLib loop of the session's own, over a
// private connection. start() completes on that loop's thread; the input
// calls are made from any thread without waiting, and sent from the loop in
// the order they were made, each once the portal took the one before. The desktop may close the session at
// any time: onClosed then runs once, on the loop's thread. Releasing the session closes it. Neither close()
// nor the release of the last reference waits on the portal or on the loop, whatever the thread (the main
// thread among them): the Close call, the connection's end and the loop's end happen on the loop's own
// thread, which then ends by itself.
class PortalSession : public std::enable_shared_from_this<PortalSession> {
 public:
  struct Options {
    std::string busAddress;                   // empty: the session bus
    std::optional<std::string> restoreToken;  // of an earlier grant
    bool wantsInput = true;                   // ask for keyboard and pointer where offered
    int callTimeoutMs = 10'000;               // for calls that do not wait on the user
  };

  // What the user shared.
  struct Grant {
    std::vector<PortalStream> streams;
    std::optional<std::string> restoreToken;  // for the next start without a question
    bool inputGranted = false;                // keyboard and pointer may be driven
  };
  using StartCompletion = std::function<void(Result<Grant, PortalError> result)>;

  // Which portal interfaces the desktop offers, and their versions (0: absent).
  struct Offer {
    std::uint32_t screenCast = 0;
    std::uint32_t remoteDesktop = 0;
    // The remote desktop's device types (1 keyboard, 2 pointer, 4 touch).
    std::uint32_t remoteDevices = 0;
    // Whether a session could take keyboard and pointer.
    bool takesInput() const { return remoteDesktop != 0 && (remoteDevices & 3) == 3; }
  };

  static std::shared_ptr<PortalSession> create(Options options, std::function<void()> onClosed);
  ~PortalSession();
  PortalSession(const PortalSession&) = delete;
  PortalSession& operator=(const PortalSession&) = delete;

  // Asks the portal what it offers; nothing offered when no portal answers.
  static Offer probe(const std::string& busAddress, int timeoutMs = 3000);
  // What the portal offered this session once start() asked it; nothing
  // before, or when no portal answered.
  Offer offer() const;

  // Creates the session, selects the devices and sources and starts it,
  // which may wait as long as the user takes to answer. Once only.
  void start(StartCompletion completion);
  // A new connection to the PipeWire remote of the shared streams; the
  // caller owns the descriptor. Throws PortalError (not started, closed,
  // or the portal's error).
  int openPipeWireRemote();
  // Ends the session at the portal, without waiting. Safe to call twice.
  void close();
  bool isClosed() const;

  // Input of a combined session; dropped when input was not granted.
  // Pointer positions are logical pixels within the stream of `nodeId`.
  void pointerMotionAbsolute(std::uint32_t nodeId, double x, double y);
  void pointerButton(std::int32_t evdevButton, bool pressed);
  // Whole wheel steps on one axis (0 vertical, 1 horizontal); positive
  // steps scroll down or right.
  void pointerAxisDiscrete(std::uint32_t axis, std::int32_t steps);
  void keyboardKeycode(std::int32_t evdevKeycode, bool pressed);
  void keyboardKeysym(std::int32_t keysym, bool pressed);

 private:
  struct Step;
  PortalSession(Options options, std::function<void()> onClosed);

  // PortalSession.cpp: on the loop thread.
  void begin(StartCompletion completion);
  void request(const char* interface, const char* method, GVariant* parameters, const std::string& token,
               std::function<void(std::uint32_t response, GVariant* results)> answered);
  void created(GVariant* results);
  void selectSources();
  void startSession();
  void started(GVariant* results);
  void finish(Result<Grant, PortalError> result);
  void subscribeClosed();
  void closedByDesktop();
  static void sendClose(GDBusConnection* connection, const std::string& handle);
  std::string requestPath(const std::string& token) const;
  std::string nextToken();

  // PortalSession+Input.cpp.
  struct Notification {
    const char* method = nullptr;
    GVariant* parameters = nullptr;  // owned
  };
  void notify(const char* method, GVariant* parameters);
  // On the loop thread: sends the oldest waiting input call.
  void sendNextNotification();

  const Options options_;
  const std::function<void()> onClosed_;
  // Shared with the work that ends it on its own thread.
  std::shared_ptr<GLibLoopThread> loop_;
  DBusConnection connection_;

  // On the loop thread.
  StartCompletion completion_;
  Offer offer_;
  std::uint32_t cursorMode_ = 0;
  std::uint64_t tokens_ = 0;
  std::vector<guint> subscriptions_;

  // Guarded by `mutex_`: read by the input calls and openPipeWireRemote.
  mutable std::mutex mutex_;
  std::string sessionHandle_;
  bool started_ = false;
  bool closed_ = false;
  bool inputGranted_ = false;
  Offer offered_;
  // Input calls not sent yet, and whether one is on its way.
  std::deque<Notification> notifications_;
  bool notifying_ = false;
};

}  // namespace velmoria::platform
