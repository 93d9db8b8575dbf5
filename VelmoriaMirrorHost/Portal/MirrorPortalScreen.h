#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"
#include "VelmoriaPlatform/Portal/PortalSession.h"

namespace velmoria {

// The host's share of a Wayland session's screens: one portal session
// (platform::PortalSession) for the whole process, asked for when sharing
// is switched on and kept while it lasts, so that the desktop's "choose what
// to share" question comes once, not per viewer. Its restore token is kept
// through `saveToken` (the user's settings), so a later launch shares again
// without a question while the user has not revoked it.
//
// Before a grant, after a refusal and once the desktop ended the session,
// nothing may be captured; a new request() asks again. Thread-safe: answers
// and watchers are called on the portal's own thread.
class MirrorPortalScreen : public std::enable_shared_from_this<MirrorPortalScreen> {
 public:
  struct Options {
    std::string busAddress;  // empty: the session bus
    std::function<std::optional<std::string>()> loadToken;
    std::function<void(const std::string& token)> saveToken;
  };
  enum class State { idle, asking, granted, refused, unavailable };

  static std::shared_ptr<MirrorPortalScreen> create(Options options);
  ~MirrorPortalScreen();
  MirrorPortalScreen(const MirrorPortalScreen&) = delete;
  MirrorPortalScreen& operator=(const MirrorPortalScreen&) = delete;

  // Opens the portal session unless one is granted or being asked for;
  // `answered` runs once the desktop answered (at once when granted).
  void request(std::function<void()> answered);
  // Ends the portal session (sharing switched off). Waits on nothing: the
  // session ends at the portal from its own thread, so the main thread may
  // call this.
  void release();

  State state() const;
  bool screenCaptureAllowed() const { return state() == State::granted; }
  // Keyboard and pointer granted in the same session.
  bool inputPostingAllowed() const;
  // Whether this desktop's portal can take keyboard and pointer at all (its
  // remote desktop offers both), whether or not its user granted them; true
  // until the portal was first asked.
  bool offersInput() const;

  std::vector<platform::PortalStream> streams() const;
  std::shared_ptr<platform::PortalSession> session() const;
  // The shared monitors as displays: ids from the streams' names, the one
  // at the origin (else the first) main.
  std::vector<MirrorRemoteDisplay> displays() const;
  // The display id of a stream.
  static std::uint32_t displayID(const platform::PortalStream& stream, std::size_t index);

  // `changed` runs whenever the shared monitors change (a new grant, or the
  // desktop ended the session); the token unregisters it.
  std::uint64_t addWatcher(std::function<void()> changed);
  void removeWatcher(std::uint64_t token);

 private:
  explicit MirrorPortalScreen(Options options);
  void answered(std::uint64_t round, Result<platform::PortalSession::Grant, platform::PortalError> result);
  void closed(std::uint64_t round);
  void notifyWatchers();

  const Options options_;
  mutable std::mutex mutex_;
  State state_ = State::idle;
  std::uint64_t round_ = 0;
  std::shared_ptr<platform::PortalSession> session_;
  platform::PortalSession::Grant grant_;
  bool offersInput_ = true;
  std::vector<std::function<void()>> waiting_;
  std::map<std::uint64_t, std::function<void()>> watchers_;
  std::uint64_t nextWatcher_ = 0;
};

}  // namespace velmoria
