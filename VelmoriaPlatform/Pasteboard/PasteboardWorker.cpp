/*
 * Offers and reads one X selection for callers on other threads. Callers queue a Job and wait on
 * its future; one thread runs the X connection, handling events, starting jobs, expiring deadlines
 * and sleeping in poll. A job that needs a later event stays in active_, and no other starts until
 * finishActive. mutex_ guards the queue and the stopping_ and finished_ flags; the connection and
 * the selection's state belong to the thread once it runs. count_ tracks changes of contents, and
 * a pending takeover is verified before the next count is given out.
 */
#include "VelmoriaPlatform/Pasteboard/PasteboardWorker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <xcb/xfixes.h>

#include "VelmoriaPlatform/Pasteboard/PasteboardError.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

namespace velmoria::platform {

namespace {

constexpr const char* kStampProperty = "VELMORIA_TIMESTAMP";

const Logger& logger() {
  static const Logger instance("pasteboard");
  return instance;
}

}  // namespace

std::unique_ptr<PasteboardWorker> PasteboardWorker::start(const Place& place,
                                                          std::chrono::milliseconds timeout) {
  xcb_connection_t* connection = connectToXServer(place.display).connection;
  // The worker owns the connection before it is checked, so a throw below still disconnects it.
  std::unique_ptr<PasteboardWorker> worker(new PasteboardWorker(connection, timeout));
  if (xcb_connection_has_error(connection) || !worker->setUp(place.selection)) {
    throw PasteboardError(PasteboardFailure::noDisplay);
  }
  // The thread is joined by stop() before the worker goes.
  worker->thread_ = std::thread([raw = worker.get()] { raw->run(); });
  return worker;
}

PasteboardWorker::PasteboardWorker(xcb_connection_t* connection, std::chrono::milliseconds timeout)
    : connection_(connection), timeout_(timeout) {}

PasteboardWorker::~PasteboardWorker() {
  // The thread uses both the descriptor and the connection, so it has to be joined before they are
  // closed.
  stop();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  xcb_disconnect(connection_);
}

// Sets the flag before waking the thread, so that the woken loop sees it. A second call finds
// nothing left to join.
void PasteboardWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

// Prepares everything the thread needs: XFixes for notices of owner changes, a window to own and
// receive with, and the descriptor that wakes the loop. Runs on the caller's thread before the
// worker's own exists, so it takes no lock.
bool PasteboardWorker::setUp(const std::string& selection) {
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
  if (!xfixes || !xfixes->present) return false;
  xfixesEvent_ = xfixes->first_event;
  // XFixes expects the version to be agreed on before its other requests are used.
  const auto version = xReply(
      xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
  if (!version) return false;

  const xcb_setup_t* setup = xcb_get_setup(connection_);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (!screens.rem) return false;
  window_ = xcb_generate_id(connection_);
  // Both the timestamp of a write and INCR pieces are noticed through property changes on this
  // window.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  selection_ = atom(selection);
  if (selection_ == XCB_NONE) return false;
  xcb_xfixes_select_selection_input(connection_, window_, selection_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  // The server counts in 4-byte units: 65535 of them are 262140 bytes.
  maxRequestBytes_ = static_cast<std::size_t>(xcb_get_maximum_request_length(connection_)) * 4;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return false;
  xcb_flush(connection_);
  return xcb_connection_has_error(connection_) == 0;
}

// Queues the job, wakes the thread and blocks until the answer comes. Must not be called on the
// worker's thread, which would wait for itself.
PasteboardWorker::Answer PasteboardWorker::submit(std::unique_ptr<Job> job) {
  // Taken before the job is moved into the queue, where the thread may finish and free it at once.
  std::future<Answer> future = job->answer.get_future();
  {
    std::lock_guard lock(mutex_);
    // run sets finished_ and empties the queue under the same lock, so a job is either refused
    // here or answered there.
    if (finished_ || stopping_) {
      Answer answer;
      answer.failure = PasteboardFailure::noDisplay;
      return answer;
    }
    jobs_.push_back(std::move(job));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  // The thread answers every job within its own deadlines; this bound only
  // guards against a thread that stopped answering altogether.
  if (future.wait_for(timeout_ * 4 + std::chrono::seconds(5)) != std::future_status::ready) {
    Answer answer;
    answer.failure = PasteboardFailure::timedOut;
    return answer;
  }
  return future.get();
}

PasteboardWorker::Answer PasteboardWorker::changeCount() {
  auto job = std::make_unique<Job>();
  job->kind = Job::Kind::sync;
  return submit(std::move(job));
}

PasteboardWorker::Answer PasteboardWorker::targets() {
  auto job = std::make_unique<Job>();
  job->kind = Job::Kind::targets;
  job->maxBytes = 1 << 20;
  return submit(std::move(job));
}

PasteboardWorker::Answer PasteboardWorker::convert(const std::string& target, std::size_t maxBytes) {
  auto job = std::make_unique<Job>();
  job->kind = Job::Kind::convert;
  job->target = target;
  job->maxBytes = maxBytes;
  return submit(std::move(job));
}

PasteboardWorker::Answer PasteboardWorker::write(PasteboardItem item,
                                                 std::optional<std::int64_t> expectedCount) {
  auto job = std::make_unique<Job>();
  job->kind = Job::Kind::write;
  job->item = std::move(item);
  job->expectedCount = expectedCount;
  return submit(std::move(job));
}

void PasteboardWorker::run() {
  while (true) {
    // Events go first, so that a job starts from the present state. mutex_ must not be held here,
    // as onOwnerChange takes it.
    if (!drainEvents()) break;
    std::unique_ptr<Job> next;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      if (!active_ && !jobs_.empty()) {
        next = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (next) {
      startJob(std::move(next));
      continue;  // events may have queued up during its round trips
    }
    expireDeadlines();
    // Requests wait in xcb's buffer; without the flush the thread could sleep before the server
    // has them.
    if (xcb_flush(connection_) <= 0) break;

    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, pollTimeoutMs()) < 0 && errno != EINTR) break;
    // Reading resets the counter; otherwise poll would return at once from then on.
    if (fds[1].revents & POLLIN) {
      std::uint64_t ignored = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &ignored, sizeof ignored);
    }
  }

  // Nothing is served any more: later calls fail at once.
  if (xcb_connection_has_error(connection_) != 0) logger().warning("the X connection of the clipboard broke");
  connected_ = false;
  std::deque<std::unique_ptr<Job>> left;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    left.swap(jobs_);
  }
  Answer gone;
  gone.failure = PasteboardFailure::noDisplay;
  if (active_) active_->answer.set_value(gone);
  for (auto& job : left) job->answer.set_value(gone);
}

bool PasteboardWorker::drainEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    handleEvent(event);
    std::free(event);
  }
  if (xcb_connection_has_error(connection_)) {
    connected_ = false;
    return false;
  }
  return true;
}

void PasteboardWorker::handleEvent(const xcb_generic_event_t* event) {
  // The top bit marks events that a client sent, as an owner's SelectionNotify is; it is masked so
  // that both kinds match.
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    onOwnerChange(event);
    return;
  }
  switch (type) {
    case XCB_SELECTION_REQUEST:
      onSelectionRequest(reinterpret_cast<const xcb_selection_request_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
      // lastOffer_ stays, since onOwnerChange needs it to tell a takeover with the same bytes from
      // a change.
      if (clear->selection == selection_ && clear->owner == window_) {
        owned_ = false;
        offered_.clear();
      }
      break;
    }
    case XCB_SELECTION_NOTIFY:
      onSelectionNotify(reinterpret_cast<const xcb_selection_notify_event_t*>(event));
      break;
    case XCB_PROPERTY_NOTIFY: {
      const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (property->window == window_) {
        if (property->state != XCB_PROPERTY_NEW_VALUE) break;
        if (property->atom == atom(kStampProperty)) {
          onAcquireStamp(property->time);
        } else if (receiving_ && receiving_->incremental && property->atom == receiving_->property) {
          // The notice of the INCR announcement itself does not get here, as incremental is not
          // yet set when it arrives.
          onReceivedPiece();
        }
      } else if (property->state == XCB_PROPERTY_DELETE) {
        onRequestorPropertyDeleted(property->window, property->atom);
      }
      break;
    }
    default:
      break;  // errors of requests whose requestor went away, among others
  }
}

// Every change of owner counts, except our own ones (counted when they
// happened) and a takeover of what we offered by a client that serves the
// same bytes (a clipboard manager keeping our contents alive), which a
// verification decides before the next count is handed out.
void PasteboardWorker::onOwnerChange(const xcb_generic_event_t* event) {
  const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (notify->selection != selection_) return;
  const bool newOwner = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
  // onAcquireStamp recorded the stamp and counted the change; erasing it makes this hold for one
  // notice only.
  if (newOwner && notify->owner == window_ && ownStamps_.erase(notify->selection_timestamp)) return;
  if (newOwner && notify->owner != XCB_NONE && notify->owner != window_ && lastOffer_) {
    auto verify = std::make_unique<Job>();
    verify->kind = Job::Kind::verifyTakeover;
    std::lock_guard lock(mutex_);
    // At the front, so that it runs before jobs already waiting for a count.
    jobs_.push_front(std::move(verify));
    return;
  }
  // No owner is left that could serve the old bytes, so the next owner counts without a check.
  if (!newOwner || notify->owner == XCB_NONE) lastOffer_.reset();
  ++count_;
}

// A count or a write handed out while a takeover is still being verified
// could be off by that takeover: such a job waits behind the verification.
bool PasteboardWorker::waitForVerification(std::unique_ptr<Job>& job) {
  std::lock_guard lock(mutex_);
  auto position = jobs_.begin();
  while (position != jobs_.end() && (*position)->kind == Job::Kind::verifyTakeover) ++position;
  // Nothing to wait for: the job stays with the caller. Otherwise it is moved into the queue and
  // comes back to startJob later.
  if (position == jobs_.begin()) return false;
  jobs_.insert(position, std::move(job));
  return true;
}

// Answers the job at once where it can; otherwise hands it to active_, to be answered by a later
// event or deadline.
void PasteboardWorker::startJob(std::unique_ptr<Job> job) {
  Answer answer;
  switch (job->kind) {
    case Job::Kind::sync:
      // The round trip brings in earlier owner changes, and drainEvents applies them to count_
      // before it is read.
      confirmOwnership();
      drainEvents();
      if (waitForVerification(job)) return;
      answer.count = count_;
      answer.ok = true;
      job->answer.set_value(std::move(answer));
      return;
    case Job::Kind::write:
      startWrite(std::move(job));
      return;
    case Job::Kind::verifyTakeover:
      startVerify(std::move(job));
      return;
    case Job::Kind::targets:
    case Job::Kind::convert: {
      const bool wantsTargets = job->kind == Job::Kind::targets;
      const xcb_window_t owner = currentOwner();
      if (owner == XCB_NONE) {
        answer.failure = PasteboardFailure::noOwner;
        job->answer.set_value(std::move(answer));
        return;
      }
      if (owner == window_ && owned_) {
        // Our own contents: answered here, the thread cannot wait for itself.
        if (wantsTargets) {
          answer.names = offeredNames();
          answer.ok = true;
        } else {
          const auto found = std::find_if(offered_.begin(), offered_.end(), [&](const Offered& offered) {
            return offered.name == job->target;
          });
          if (found == offered_.end()) {
            answer.failure = PasteboardFailure::refused;
          } else if (found->data->size() > job->maxBytes) {
            answer.failure = PasteboardFailure::tooLarge;
          } else {
            answer.data = *found->data;
            answer.type = found->typeName;
            answer.ok = true;
          }
        }
        job->answer.set_value(std::move(answer));
        return;
      }
      const xcb_atom_t target = atom(wantsTargets ? "TARGETS" : job->target);
      if (target == XCB_NONE) {
        answer.failure = PasteboardFailure::refused;
        job->answer.set_value(std::move(answer));
        return;
      }
      const std::size_t maxBytes = job->maxBytes;
      active_ = std::move(job);
      activeDeadline_ = Clock::now() + timeout_;
      beginConversion(target, maxBytes);
      return;
    }
  }
}

// Takes the selection and offers the item in one step: the offer is in
// place before the selection is ours, so the first request of another
// client (a clipboard manager asks at once) finds it.
void PasteboardWorker::startWrite(std::unique_ptr<Job> job) {
  confirmOwnership();
  drainEvents();
  if (waitForVerification(job)) return;
  Answer answer;
  answer.count = count_;
  if (job->expectedCount && *job->expectedCount != count_) {
    answer.failure = PasteboardFailure::changed;
    job->answer.set_value(std::move(answer));
    return;
  }
  // Kept apart from offered_, so that an older offer is still served until the server's time
  // arrives.
  pendingOffer_ = offersFor(std::move(job->item));
  if (pendingOffer_.empty()) {
    answer.failure = PasteboardFailure::refused;
    job->answer.set_value(std::move(answer));
    return;
  }
  // A zero-length append yields a PropertyNotify carrying the server's
  // time, which the selection is then taken with.
  active_ = std::move(job);
  activeDeadline_ = Clock::now() + timeout_;
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atom(kStampProperty), XCB_ATOM_INTEGER, 32,
                      0, nullptr);
}

void PasteboardWorker::onAcquireStamp(xcb_timestamp_t time) {
  if (!active_ || active_->kind != Job::Kind::write) return;
  offered_ = std::move(pendingOffer_);
  pendingOffer_.clear();
  xcb_set_selection_owner(connection_, window_, selection_, time);
  Answer answer;
  // The server ignores a time older than the selection's last change without an error, so the
  // owner has to be asked.
  if (currentOwner() == window_) {
    owned_ = true;
    ownTime_ = time;
    // The XFixes notice of this change is handled later, in drainEvents, and has to find the
    // stamp.
    ownStamps_.insert(time);
    ++count_;
    // startWrite refuses an empty offer, so there is a front. The shared bytes outlive offered_
    // for a later verification.
    lastOffer_ = LastOffer{offered_.front().name, offered_.front().data};
    answer.ok = true;
  } else {
    owned_ = false;
    offered_.clear();
    answer.failure = PasteboardFailure::notOwner;
  }
  answer.count = count_;
  finishActive(std::move(answer));
}

// Asks the new owner for what we offered last. The same bytes: a takeover
// that changed nothing, not counted; anything else is a change.
void PasteboardWorker::startVerify(std::unique_ptr<Job> job) {
  // The owner may have changed again since the notice. With no other client to ask, the takeover
  // counts as a change; nobody waits for this answer.
  const xcb_window_t owner = currentOwner();
  if (owner == XCB_NONE || owner == window_ || !lastOffer_) {
    ++count_;
    job->answer.set_value(Answer{});
    return;
  }
  active_ = std::move(job);
  activeDeadline_ = Clock::now() + timeout_;
  // The old size is the limit: a longer answer fails as tooLarge, which finishReceiving counts as
  // a change.
  beginConversion(atom(lastOffer_->target), lastOffer_->data->size());
}

void PasteboardWorker::finishActive(Answer answer) {
  if (!active_) return;
  active_->answer.set_value(std::move(answer));
  active_.reset();
}

void PasteboardWorker::expireDeadlines() {
  const auto now = Clock::now();
  if (active_ && now >= activeDeadline_) {
    if (active_->kind == Job::Kind::write) {
      // The server never echoed our stamp; nothing was taken.
      pendingOffer_.clear();
      Answer answer;
      answer.count = count_;
      answer.failure = PasteboardFailure::timedOut;
      finishActive(std::move(answer));
    } else {
      finishReceiving(PasteboardFailure::timedOut);
    }
  }
  // Backwards, because dropSending erases the entry and shifts those behind it.
  for (std::size_t i = sending_.size(); i-- > 0;) {
    if (now >= sending_[i].deadline) dropSending(i);
  }
}

// Time until the nearest deadline, or -1 to sleep until an event or a wake-up.
int PasteboardWorker::pollTimeoutMs() const {
  std::optional<Clock::time_point> next;
  if (active_) next = activeDeadline_;
  for (const auto& sending : sending_) {
    if (!next || sending.deadline < *next) next = sending.deadline;
  }
  if (!next) return -1;
  // The cast rounds down, so 2.7 ms would become 2 and wake the loop just before the deadline;
  // adding 1 gives 3.
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count() + 1;
  // A deadline already past gives 0. After the 60 s cap the loop simply computes the wait again.
  return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
}

// An answered name is cached in both directions and costs no further round trip.
xcb_atom_t PasteboardWorker::atom(const std::string& name) {
  if (const auto found = atoms_.find(name); found != atoms_.end()) return found->second;
  const auto reply = xReply(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  if (!reply) return XCB_NONE;
  atoms_[name] = reply->atom;
  names_[reply->atom] = name;
  return reply->atom;
}

// Empty when no name could be had, for instance for XCB_NONE.
std::string PasteboardWorker::atomName(xcb_atom_t atom) {
  const auto names = atomNames({atom});
  return names.empty() ? std::string() : names.front();
}

std::vector<std::string> PasteboardWorker::atomNames(const std::vector<xcb_atom_t>& atoms) {
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  for (const xcb_atom_t each : atoms) {
    if (!names_.count(each)) cookies.push_back(xcb_get_atom_name(connection_, each));
  }
  std::size_t next = 0;
  for (const xcb_atom_t each : atoms) {
    if (names_.count(each)) continue;
    const auto reply = xReply(xcb_get_atom_name_reply(connection_, cookies[next++], nullptr));
    if (!reply) continue;
    std::string name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    names_[each] = name;
    atoms_[name] = each;
  }
  std::vector<std::string> result;
  // Atoms without a name are left out, so the result can be shorter than the input and positions
  // need not match.
  for (const xcb_atom_t each : atoms) {
    if (const auto found = names_.find(each); found != names_.end()) result.push_back(found->second);
  }
  return result;
}

xcb_window_t PasteboardWorker::currentOwner() {
  const auto reply = xReply(
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
  return reply ? reply->owner : XCB_NONE;
}

// Drops the offer when the selection is no longer ours. It never sets owned_ to true;
// onAcquireStamp does that once a takeover has succeeded.
bool PasteboardWorker::confirmOwnership() {
  // The round trip also brings in every event the server sent before it,
  // among them the notice of another client's takeover.
  const xcb_window_t owner = currentOwner();
  if (owner != window_) {
    owned_ = false;
    offered_.clear();
  }
  return owned_;
}

}  // namespace velmoria::platform
