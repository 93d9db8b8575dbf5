#include "VelmoriaPlatform/Pasteboard/PasteboardWorker.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <xcb/xfixes.h>

namespace velmoria::platform {

namespace {

// Properties on our window that receive conversions, used in turn, so that
// a late answer to an abandoned conversion never lands in the next one.
constexpr std::size_t kReceiveProperties = 4;
constexpr const char* kStampProperty = "VELMORIA_TIMESTAMP";

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

}  // namespace

std::unique_ptr<PasteboardWorker> PasteboardWorker::start(const std::string& display,
                                                          const std::string& selection,
                                                          std::chrono::milliseconds timeout,
                                                          PasteboardFailure* failure) {
  xcb_connection_t* connection = connectToX(display);
  std::unique_ptr<PasteboardWorker> worker(new PasteboardWorker(connection, timeout));
  if (xcb_connection_has_error(connection) || !worker->setUp(selection)) {
    if (failure) *failure = PasteboardFailure::noDisplay;
    return nullptr;
  }
  worker->thread_ = std::thread([raw = worker.get()] { raw->run(); });
  return worker;
}

PasteboardWorker::PasteboardWorker(xcb_connection_t* connection, std::chrono::milliseconds timeout)
    : connection_(connection), timeout_(timeout) {}

PasteboardWorker::~PasteboardWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  xcb_disconnect(connection_);
}

bool PasteboardWorker::setUp(const std::string& selection) {
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
  if (!xfixes || !xfixes->present) return false;
  xfixesEvent_ = xfixes->first_event;
  auto version = owned(
      xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
  if (!version) return false;

  const xcb_setup_t* setup = xcb_get_setup(connection_);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (!screens.rem) return false;
  window_ = xcb_generate_id(connection_);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  selection_ = atom(selection);
  if (selection_ == XCB_NONE) return false;
  xcb_xfixes_select_selection_input(connection_, window_, selection_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  maxRequestBytes_ = static_cast<std::size_t>(xcb_get_maximum_request_length(connection_)) * 4;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return false;
  xcb_flush(connection_);
  return xcb_connection_has_error(connection_) == 0;
}

PasteboardWorker::Answer PasteboardWorker::submit(std::unique_ptr<Job> job) {
  std::future<Answer> future = job->answer.get_future();
  {
    std::lock_guard lock(mutex_);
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

PasteboardWorker::Answer PasteboardWorker::acquire() {
  auto job = std::make_unique<Job>();
  job->kind = Job::Kind::acquire;
  return submit(std::move(job));
}

PasteboardWorker::Answer PasteboardWorker::offer(PasteboardItem item) {
  auto job = std::make_unique<Job>();
  job->kind = Job::Kind::offer;
  job->item = std::move(item);
  return submit(std::move(job));
}

void PasteboardWorker::run() {
  while (true) {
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
    if (xcb_flush(connection_) <= 0) break;

    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, pollTimeoutMs()) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t ignored = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &ignored, sizeof ignored);
    }
  }

  // Nothing is served any more: later calls fail at once.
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
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != selection_) return;
    // Our own takeovers were counted when they happened.
    if (notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner == window_ &&
        ownStamps_.erase(notify->selection_timestamp)) {
      return;
    }
    ++count_;
    return;
  }
  switch (type) {
    case XCB_SELECTION_REQUEST:
      onSelectionRequest(reinterpret_cast<const xcb_selection_request_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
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

void PasteboardWorker::startJob(std::unique_ptr<Job> job) {
  Answer answer;
  switch (job->kind) {
    case Job::Kind::sync:
      confirmOwnership();
      drainEvents();
      answer.count = count_;
      answer.ok = true;
      job->answer.set_value(std::move(answer));
      return;
    case Job::Kind::offer:
      if (!confirmOwnership()) {
        answer.failure = PasteboardFailure::notOwner;
      } else {
        offered_.clear();
        for (auto& representation : job->item.representations) {
          const xcb_atom_t type = atom(representation.type);
          if (type == XCB_NONE) continue;
          offered_.push_back(
              {type, representation.type, std::make_shared<const Bytes>(std::move(representation.data))});
        }
        answer.ok = true;
      }
      job->answer.set_value(std::move(answer));
      return;
    case Job::Kind::acquire: {
      // A zero-length append yields a PropertyNotify carrying the server's
      // time, which the selection is then taken with.
      active_ = std::move(job);
      activeDeadline_ = Clock::now() + timeout_;
      xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atom(kStampProperty), XCB_ATOM_INTEGER,
                          32, 0, nullptr);
      return;
    }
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

void PasteboardWorker::finishActive(Answer answer) {
  if (!active_) return;
  active_->answer.set_value(std::move(answer));
  active_.reset();
}

void PasteboardWorker::expireDeadlines() {
  const auto now = Clock::now();
  if (active_ && now >= activeDeadline_) {
    if (active_->kind == Job::Kind::acquire) {
      // The server never echoed our stamp; report the count unchanged.
      Answer answer;
      answer.count = count_;
      answer.failure = PasteboardFailure::timedOut;
      finishActive(std::move(answer));
    } else {
      finishReceiving(PasteboardFailure::timedOut);
    }
  }
  for (std::size_t i = sending_.size(); i-- > 0;) {
    if (now >= sending_[i].deadline) dropSending(i);
  }
}

int PasteboardWorker::pollTimeoutMs() const {
  std::optional<Clock::time_point> next;
  if (active_) next = activeDeadline_;
  for (const auto& sending : sending_) {
    if (!next || sending.deadline < *next) next = sending.deadline;
  }
  if (!next) return -1;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count() + 1;
  return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
}

xcb_atom_t PasteboardWorker::atom(const std::string& name) {
  if (const auto found = atoms_.find(name); found != atoms_.end()) return found->second;
  auto reply = owned(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  if (!reply) return XCB_NONE;
  atoms_[name] = reply->atom;
  names_[reply->atom] = name;
  return reply->atom;
}

std::vector<std::string> PasteboardWorker::atomNames(const std::vector<xcb_atom_t>& atoms) {
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  for (const xcb_atom_t each : atoms) {
    if (!names_.count(each)) cookies.push_back(xcb_get_atom_name(connection_, each));
  }
  std::size_t next = 0;
  for (const xcb_atom_t each : atoms) {
    if (names_.count(each)) continue;
    auto reply = owned(xcb_get_atom_name_reply(connection_, cookies[next++], nullptr));
    if (!reply) continue;
    std::string name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    names_[each] = name;
    atoms_[name] = each;
  }
  std::vector<std::string> result;
  for (const xcb_atom_t each : atoms) {
    if (const auto found = names_.find(each); found != names_.end()) result.push_back(found->second);
  }
  return result;
}

xcb_window_t PasteboardWorker::currentOwner() {
  auto reply = owned(
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
  return reply ? reply->owner : XCB_NONE;
}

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

void PasteboardWorker::onAcquireStamp(xcb_timestamp_t time) {
  if (!active_ || active_->kind != Job::Kind::acquire) return;
  xcb_set_selection_owner(connection_, window_, selection_, time);
  Answer answer;
  if (currentOwner() == window_) {
    owned_ = true;
    ownTime_ = time;
    offered_.clear();
    ownStamps_.insert(time);
    ++count_;
    answer.ok = true;
  } else {
    owned_ = false;
    offered_.clear();
    answer.failure = PasteboardFailure::notOwner;
  }
  answer.count = count_;
  finishActive(std::move(answer));
}

void PasteboardWorker::beginConversion(xcb_atom_t target, std::size_t maxBytes) {
  Receiving receiving;
  receiving.target = target;
  receiving.maxBytes = maxBytes;
  while (receiveNames_.size() < kReceiveProperties) {
    receiveNames_.push_back("VELMORIA_SELECTION_" + std::to_string(nameSerial_++));
  }
  receiving.slot = nextProperty_++ % kReceiveProperties;
  receiving.property = atom(receiveNames_[receiving.slot]);
  receiving.deadline = activeDeadline_;
  xcb_delete_property(connection_, window_, receiving.property);
  xcb_convert_selection(connection_, window_, selection_, target, receiving.property, XCB_CURRENT_TIME);
  receiving_ = std::move(receiving);
}

void PasteboardWorker::onSelectionNotify(const xcb_selection_notify_event_t* event) {
  if (!receiving_ || receiving_->incremental || event->requestor != window_ ||
      event->selection != selection_ || event->target != receiving_->target) {
    return;
  }
  if (event->property == XCB_NONE) {
    finishReceiving(PasteboardFailure::refused);
    return;
  }
  if (event->property != receiving_->property) return;
  const std::uint32_t words =
      static_cast<std::uint32_t>(std::min<std::size_t>(receiving_->maxBytes / 4 + 1, 1u << 30));
  auto reply = owned(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 1, window_, receiving_->property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
      nullptr));
  if (!reply || reply->type == XCB_NONE) {
    finishReceiving(PasteboardFailure::refused);
    return;
  }
  if (reply->type == atom("INCR")) {
    // The delete above tells the owner to send the first piece.
    receiving_->incremental = true;
    receiving_->deadline = activeDeadline_ = Clock::now() + timeout_;
    return;
  }
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  if (reply->bytes_after > 0 || length > receiving_->maxBytes) {
    xcb_delete_property(connection_, window_, receiving_->property);
    finishReceiving(PasteboardFailure::tooLarge);
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  receiving_->buffer.assign(bytes, bytes + length);
  finishReceiving(std::nullopt);
}

void PasteboardWorker::onReceivedPiece() {
  const std::size_t room = receiving_->maxBytes - receiving_->buffer.size();
  const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, 1u << 30));
  auto reply = owned(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 1, window_, receiving_->property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
      nullptr));
  if (!reply) {
    finishReceiving(PasteboardFailure::refused);
    return;
  }
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  if (length == 0 && reply->bytes_after == 0) {
    finishReceiving(std::nullopt);  // the zero-length piece ends the transfer
    return;
  }
  if (reply->bytes_after > 0 || length > room) {
    // We stop deleting; the owner gives up on its own.
    xcb_delete_property(connection_, window_, receiving_->property);
    finishReceiving(PasteboardFailure::tooLarge);
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  receiving_->buffer.insert(receiving_->buffer.end(), bytes, bytes + length);
  receiving_->deadline = activeDeadline_ = Clock::now() + timeout_;
}

void PasteboardWorker::finishReceiving(std::optional<PasteboardFailure> failure) {
  if (!receiving_) return;
  Answer answer;
  if (failure) {
    answer.failure = failure;
    if (*failure == PasteboardFailure::timedOut || *failure == PasteboardFailure::tooLarge) {
      receiveNames_[receiving_->slot] = "VELMORIA_SELECTION_" + std::to_string(nameSerial_++);
    }
  } else if (active_ && active_->kind == Job::Kind::targets) {
    answer.names = targetNamesFrom(receiving_->buffer);
    answer.ok = true;
  } else {
    answer.data = std::move(receiving_->buffer);
    answer.ok = true;
  }
  receiving_.reset();
  finishActive(std::move(answer));
}

std::vector<std::string> PasteboardWorker::targetNamesFrom(const Bytes& data) {
  std::vector<xcb_atom_t> atoms(data.size() / sizeof(xcb_atom_t));
  if (!atoms.empty()) std::memcpy(atoms.data(), data.data(), atoms.size() * sizeof(xcb_atom_t));
  std::vector<std::string> names;
  for (auto& name : atomNames(atoms)) {
    if (name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS") continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> PasteboardWorker::offeredNames() const {
  std::vector<std::string> names;
  for (const auto& offered : offered_) names.push_back(offered.name);
  return names;
}

}  // namespace velmoria::platform
