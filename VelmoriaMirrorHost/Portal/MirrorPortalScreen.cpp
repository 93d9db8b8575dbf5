/*
 * Runs one desktop-portal session at a time through asking, grant and end, and turns the granted
 * streams into displays. request() opens a numbered round and parks its callers; the portal's
 * replies come back through answered() and closed() with that number, so a reply to a round that
 * has since been called off is ignored. release() ends the round from this side and lets the
 * parked callers go. One mutex guards the state, and those three methods take out what they must
 * call and unlock first, so that a callback may read state() or displays() without deadlock.
 */
#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"

#include <algorithm>

#include "VelmoriaPlatform/Capture/CaptureDisplays.h"

namespace velmoria {

std::shared_ptr<MirrorPortalScreen> MirrorPortalScreen::create(Options options) {
  return std::shared_ptr<MirrorPortalScreen>(new MirrorPortalScreen(std::move(options)));
}

MirrorPortalScreen::MirrorPortalScreen(Options options) : options_(std::move(options)) {}

MirrorPortalScreen::~MirrorPortalScreen() {
  release();
}

void MirrorPortalScreen::request(std::function<void()> answered) {
  std::shared_ptr<platform::PortalSession> session;
  std::uint64_t round = 0;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::granted) {
      if (answered) answered();
      return;
    }
    if (answered) waiting_.push_back(std::move(answered));
    // A caller arriving while the question is open just joins waiting_; the one answer serves all
    // of them.
    if (state_ == State::asking) return;
    state_ = State::asking;
    // If this is round 1 and release() raises round_ to 2, a late answer to round 1 no longer
    // matches, and the next request runs as round 3.
    round = ++round_;
    // Weak, because this object owns the session: a strong pointer in the session's callbacks
    // could keep both alive.
    std::weak_ptr<MirrorPortalScreen> weak = weak_from_this();
    platform::PortalSession::Options sessionOptions;
    sessionOptions.busAddress = options_.busAddress;
    if (options_.loadToken) sessionOptions.restoreToken = options_.loadToken();
    session = platform::PortalSession::create(std::move(sessionOptions), [weak, round] {
      if (auto self = weak.lock()) self->closed(round);
    });
    session_ = session;
  }
  std::weak_ptr<MirrorPortalScreen> weak = weak_from_this();
  // Started after the lock is dropped: if the answer came on this very thread, answered() would
  // lock the same non-recursive mutex.
  session->start([weak, round](Result<platform::PortalSession::Grant, platform::PortalError> result) {
    if (auto self = weak.lock()) self->answered(round, std::move(result));
  });
}

void MirrorPortalScreen::answered(std::uint64_t round,
                                  Result<platform::PortalSession::Grant, platform::PortalError> result) {
  std::vector<std::function<void()>> waiting;
  std::optional<std::string> token;
  {
    std::lock_guard lock(mutex_);
    // No caller is lost by returning here: the release() that raised round_ also took waiting_ and
    // called everyone in it.
    if (round != round_) return;
    waiting = std::exchange(waiting_, {});
    // What the desktop can give, whatever its user gave this time: a
    // declined question, or a grant without input, leaves the desktop able
    // to give input the next time.
    const platform::PortalSession::Offer offer =
        session_ ? session_->offer() : platform::PortalSession::Offer{};
    // With screenCast at 0 the earlier value of offersInput_ stands, which is true at first.
    if (offer.screenCast != 0) offersInput_ = offer.takesInput();
    if (result) {
      state_ = State::granted;
      grant_ = result.value();
      token = grant_.restoreToken;
    } else {
      // Both failure states let a later request() ask again, since that returns early just for
      // granted and asking.
      state_ = result.error().kind() == platform::PortalError::Kind::unavailable ? State::unavailable
                                                                                 : State::refused;
      grant_ = {};
      session_.reset();
    }
  }
  // The token is saved before anyone is told, and outside the lock, so saveToken may take its time
  // or call back.
  if (token && options_.saveToken) options_.saveToken(*token);
  notifyWatchers();
  for (auto& done : waiting) done();
}

void MirrorPortalScreen::closed(std::uint64_t round) {
  {
    std::lock_guard lock(mutex_);
    // An end that comes while still asking is left to answered(), which settles the state and the
    // waiting callers.
    if (round != round_ || state_ != State::granted) return;
    state_ = State::idle;
    // session_ stays set, but session() gives none outside granted; the next request() replaces
    // it, or release() closes it.
    grant_ = {};
  }
  notifyWatchers();
}

void MirrorPortalScreen::release() {
  std::shared_ptr<platform::PortalSession> session;
  std::vector<std::function<void()>> waiting;
  bool hadGrant = false;
  {
    std::lock_guard lock(mutex_);
    ++round_;
    hadGrant = state_ == State::granted;
    // Refused and unavailable survive a release, so state() still tells how the last question
    // ended.
    if (state_ == State::granted || state_ == State::asking) state_ = State::idle;
    grant_ = {};
    session = std::move(session_);
    waiting = std::exchange(waiting_, {});
  }
  if (session) session->close();
  if (hadGrant) notifyWatchers();
  // Callers whose question was called off are run too. They get no result as an argument and must
  // read state() to learn it.
  for (auto& done : waiting) done();
}

MirrorPortalScreen::State MirrorPortalScreen::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool MirrorPortalScreen::inputPostingAllowed() const {
  std::lock_guard lock(mutex_);
  return state_ == State::granted && grant_.inputGranted;
}

bool MirrorPortalScreen::offersInput() const {
  std::lock_guard lock(mutex_);
  return offersInput_;
}

std::vector<platform::PortalStream> MirrorPortalScreen::streams() const {
  std::lock_guard lock(mutex_);
  return grant_.streams;
}

std::shared_ptr<platform::PortalSession> MirrorPortalScreen::session() const {
  std::lock_guard lock(mutex_);
  return state_ == State::granted ? session_ : nullptr;
}

std::uint32_t MirrorPortalScreen::displayID(const platform::PortalStream& stream, std::size_t index) {
  // A stream without an id at index 1 becomes "portal:1", so its display id depends on its
  // position, while a named stream's does not.
  return platform::captureDisplayIdentifier("portal:" +
                                            (stream.id.empty() ? std::to_string(index) : stream.id));
}

std::vector<MirrorRemoteDisplay> MirrorPortalScreen::displays() const {
  const auto shared = streams();
  std::vector<MirrorRemoteDisplay> displays;
  for (std::size_t i = 0; i < shared.size(); ++i) {
    const platform::PortalStream& stream = shared[i];
    // Skipped streams still count in i, so an unnamed stream's id matches its index in streams().
    // The test also keeps a negative size from wrapping to a huge unsigned one below.
    if (stream.width < 1 || stream.height < 1) continue;
    MirrorRemoteDisplay display;
    display.id = displayID(stream, i);
    display.x = stream.x;
    display.y = stream.y;
    display.width = static_cast<std::uint32_t>(stream.width);
    display.height = static_cast<std::uint32_t>(stream.height);
    displays.push_back(std::move(display));
  }
  auto main = std::find_if(displays.begin(), displays.end(),
                           [](const MirrorRemoteDisplay& d) { return d.x == 0 && d.y == 0; });
  // With monitors at (1920, 0) and (0, 0) the second is main; with none at the origin, the first.
  // An empty list leaves `main` at end(), and nothing is marked.
  if (main == displays.end()) main = displays.begin();
  if (main != displays.end()) main->isMain = true;
  return displays;
}

// `changed` must not be empty, as notifyWatchers() calls it unchecked. Tokens count up from 1, so
// an old token cannot remove a newer watcher.
std::uint64_t MirrorPortalScreen::addWatcher(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  const std::uint64_t token = ++nextWatcher_;
  watchers_.emplace(token, std::move(changed));
  return token;
}

void MirrorPortalScreen::removeWatcher(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  watchers_.erase(token);
}

void MirrorPortalScreen::notifyWatchers() {
  std::vector<std::function<void()>> watchers;
  {
    std::lock_guard lock(mutex_);
    // Copied so that a watcher may add or remove watchers while being called; one removed during
    // the round can still get this last call.
    for (const auto& [token, watcher] : watchers_) watchers.push_back(watcher);
  }
  for (auto& watcher : watchers) watcher();
}

}  // namespace velmoria
