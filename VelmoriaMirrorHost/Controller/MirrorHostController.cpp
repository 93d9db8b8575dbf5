/*
 * Owns the seats, each with one session, from creation to the end of its capture. A seat opened by
 * start waits for a viewer until it connects or expires; each change to the seats ends in
 * publishConnections, which tells the application only about real differences. Session callbacks
 * hop to the main queue and name their seat by id, so one that arrives late finds nothing and is
 * ignored. A removed seat's session is followed further until its capture has stopped, and
 * captures that do not stop raise the stuck flag.
 */
#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"

#include <algorithm>
#include <utility>

#include "VelmoriaMirrorHost/Addresses/MirrorAddresses.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"
#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Dispatch/MainThreadCheck.h"
#include "VelmoriaPlatform/Dispatch/SystemClock.h"

namespace velmoria {

using StartResult = Result<MirrorSessionValues, MirrorHostControllerStartError>;

// The closures share ownership of the services and ask for permissions at each call, so a
// permission changed while running applies from the next seat on. Without input permission the
// session gets no event sink.
MirrorHostController::Factories MirrorHostController::Factories::of(
    const std::shared_ptr<const HostServices>& services) {
  Factories factories;
  factories.screenAllowed = [services] { return services->permissions().screenCaptureAllowed(); };
  factories.addresses = [] { return MirrorAddresses::list(); };
  factories.makeInput = [services]() -> std::shared_ptr<MirrorEventSink> {
    if (!services->permissions().inputPostingAllowed()) return nullptr;
    return services->makeEventPoster();
  };
  factories.makeSession = [services](MirrorHostSession::Parameters parameters) {
    parameters.services = MirrorHostSession::Services::of(*services);
    return MirrorHostSession::create(std::move(parameters));
  };
  return factories;
}

std::shared_ptr<MirrorHostController> MirrorHostController::create(Factories factories, Services services) {
  return create(std::move(factories), std::move(services), Options{});
}

std::shared_ptr<MirrorHostController> MirrorHostController::create(Factories factories, Services services,
                                                                   Options options) {
  return std::shared_ptr<MirrorHostController>(
      new MirrorHostController(std::move(factories), std::move(services), std::move(options)));
}

MirrorHostController::MirrorHostController(Factories factories, Services services, Options options)
    : factories_(std::move(factories)),
      main_(services.main ? std::move(services.main) : platform::MainQueue::current()),
      timer_(services.timer ? std::move(services.timer)
                            : platform::continuousScheduleOnMain(main_, platform::SystemClock::shared(),
                                                                 "mirror.host.expiry")),
      discovery_(std::move(services.discovery)),
      options_(std::move(options)) {}

// Stops the sessions without publishing anything. Work still on its way to the main queue finds
// the weak pointer expired and does nothing to the controller.
MirrorHostController::~MirrorHostController() {
  platform::checkDestroyedOnMain(*main_, "MirrorHostController");
  for (auto& [id, seat] : seats_) {
    if (seat.cancelExpiry) seat.cancelExpiry();
    seat.session->stopSync();
  }
  if (pairListener_) pairListener_->cancel();
}

void MirrorHostController::log(const std::string& line) const {
  if (options_.onLog) options_.onLog(line);
}

void MirrorHostController::MainHop::operator()(std::function<void(MirrorHostController&)> work,
                                               std::function<void()> gone) const {
  // Both references are weak, so a callback held by a session keeps neither the queue nor the
  // controller alive. If the queue has gone, neither `work` nor `gone` runs; if only the
  // controller has, `gone` does.
  const std::shared_ptr<platform::MainQueue> queue = main.lock();
  if (!queue) return;
  queue->post([controller = controller, work = std::move(work), gone = std::move(gone)] {
    if (auto self = controller.lock()) return work(*self);
    if (gone) gone();
  });
}

// Seats.

void MirrorHostController::addSeat(int id, Seat seat) {
  // Read before the seat is moved into the map on the next line.
  sessionAllowsInput_ = seat.session->allowsInput();
  seats_.emplace(id, std::move(seat));
  order_.push_back(id);
}

void MirrorHostController::removeSeat(int id, bool publish) {
  auto found = seats_.find(id);
  if (found == seats_.end()) return;
  // The seat leaves the map and the order before its session is stopped, so anything that looks it
  // up from here on finds it gone.
  Seat seat = std::move(found->second);
  seats_.erase(found);
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  if (seat.cancelExpiry) seat.cancelExpiry();
  if (controller_ == id) controller_.reset();
  if (seats_.empty()) sessionAllowsInput_.reset();
  stopSession(seat.session, id);
  // Each removal is also an occasion to try again the captures that failed to stop earlier.
  stopPendingSessions();
  // A caller that removes several seats, or replaces one, passes false and publishes once itself.
  if (publish) publishConnections();
}

// Only leaves a mark: startAnswered sees it when the session has started and then closes the seat.
// After the answer it has no effect.
void MirrorHostController::StartTask::cancel() {
  if (cancelled_ || answered_) return;
  cancelled_ = true;
}

// Opens a seat for one request and answers through `completion`. Early failures are posted to the
// main queue as well, so the caller has the task in hand before the answer comes.
std::shared_ptr<MirrorHostController::StartTask> MirrorHostController::start(const std::string& requestID,
                                                                             bool pairing,
                                                                             StartCompletion completion) {
  auto task = std::make_shared<StartTask>();
  task->controller_ = weak_from_this();
  auto fail = [&](StartError::Kind kind) {
    task->answered_ = true;
    main_->post([completion, kind] {
      if (completion) completion(StartResult::failure(StartError::of(kind)));
    });
    return task;
  };
  if (!enabled_) return fail(StartError::Kind::switchOff);
  // A missing factory counts as not allowed.
  if (!factories_.screenAllowed || !factories_.screenAllowed())
    return fail(StartError::Kind::screenCaptureNotAllowed);
  std::vector<std::string> addresses =
      factories_.addresses ? factories_.addresses() : std::vector<std::string>{};
  if (addresses.empty()) return fail(StartError::Kind::noNetwork);

  // Asking again for the same request replaces the seat that is still waiting; a connected one is
  // kept beside the new seat. The loop ends after the removal because order_ has changed.
  for (int id : order_) {
    const Seat& seat = seats_.at(id);
    if (!seat.connected && seat.requestID == requestID) {
      removeSeat(id, true);
      break;
    }
  }

  // Ids only count up, so a late callback of a removed seat cannot hit a newer one.
  const int id = ++nextSeat_;
  const MainHop toMain = mainHop();
  MirrorHostSession::Parameters parameters;
  parameters.values = MirrorSessionValues::make(0, std::move(addresses), identity_.name);
  if (pairing) parameters.values.mac = identity_.macID;
  parameters.settings = options_.settings;
  parameters.input = factories_.makeInput ? factories_.makeInput() : nullptr;
  parameters.callbacks = seatCallbacks(id);
  // Only seats opened here wait for this; a seat for a paired device is added as connected.
  parameters.callbacks.onConnected = [toMain, id] {
    toMain([id](MirrorHostController& controller) { controller.seatConnected(id); });
  };
  if (pairing) {
    parameters.pairing = MirrorHostSession::Pairing{identity_.macID, options_.connectTimeout};
    parameters.callbacks.onPairAccepted = [toMain, id](MirrorPairedDevice device,
                                                       const MirrorHostSession::PairStoredReply& reply) {
      toMain(
          [id, device = std::move(device), reply](MirrorHostController& controller) mutable {
            controller.storePairedDevice(id, std::move(device), reply);
          },
          // No address when the controller went before it answered.
          [reply] { reply(std::nullopt); });
    };
    parameters.callbacks.onPairCancelled = [toMain](const Bytes& pair) {
      toMain([pair](MirrorHostController& controller) { controller.pairingCancelled(pair); });
    };
  }
  const std::shared_ptr<MirrorHostSession> session = factories_.makeSession(std::move(parameters));
  Seat seat;
  seat.session = session;
  seat.requestID = requestID;
  // Added before the session starts, so that its callbacks find the seat.
  addSeat(id, std::move(seat));
  session->start(
      MirrorCaptureSource::mainDisplay(),
      [toMain, id, task, completion](Result<MirrorSessionValues, MirrorHostStartError> result) {
        toMain([id, task, completion, result = std::move(result)](MirrorHostController& controller) {
          controller.startAnswered(id, task, completion, result);
        });
      });
  return task;
}

void MirrorHostController::startAnswered(int id, const std::shared_ptr<StartTask>& task,
                                         const StartCompletion& completion,
                                         Result<MirrorSessionValues, MirrorHostStartError> result) {
  // From now on cancelling the task does nothing; closing the seat takes cancelRequest.
  task->answered_ = true;
  auto answer = [&](StartResult value) {
    if (completion) completion(std::move(value));
  };
  if (!result) {
    removeSeat(id, true);
    // A session stopped while starting (its seat closed) answers cancelled.
    if (result.error().kind == MirrorHostStartError::Kind::cancelled)
      return answer(StartResult::failure(StartError::of(StartError::Kind::cancelled)));
    return answer(StartResult::failure(StartError::failed(result.error())));
  }
  auto seat = seats_.find(id);
  // The seat was closed after the session had started but before this answer reached the main
  // queue.
  if (seat == seats_.end()) return answer(StartResult::failure(StartError::of(StartError::Kind::cancelled)));
  if (task->cancelled_) {
    removeSeat(id, true);
    return answer(StartResult::failure(StartError::of(StartError::Kind::cancelled)));
  }
  // The viewer may have connected before this answer arrived, and then no expiry is wanted.
  if (!seat->second.connected) armExpiry(id);
  publishConnections();
  // publishConnections runs the application's onChange, which may have closed this very seat, so
  // success is answered only if it is still there.
  if (!seats_.count(id)) return answer(StartResult::failure(StartError::of(StartError::Kind::cancelled)));
  answer(StartResult::success(std::move(result).value()));
}

void MirrorHostController::armExpiry(int id) {
  Seat& seat = seats_.at(id);
  // A seat has at most one timer running.
  if (seat.cancelExpiry) seat.cancelExpiry();
  std::weak_ptr<MirrorHostController> weak = weak_from_this();
  seat.cancelExpiry = timer_(options_.connectTimeout, [weak, id] {
    if (auto self = weak.lock()) self->seatExpired(id);
  });
}

void MirrorHostController::seatExpired(int id) {
  auto seat = seats_.find(id);
  if (seat == seats_.end() || seat->second.connected) return;
  // The timer has already fired, so removeSeat must not cancel it.
  seat->second.cancelExpiry = nullptr;
  log("No device connected; session closed");
  removeSeat(id, true);
}

void MirrorHostController::seatConnected(int id) {
  auto seat = seats_.find(id);
  if (seat == seats_.end()) return;
  // Has to be set before grantControl, which ignores seats that are not connected.
  seat->second.connected = true;
  if (seat->second.cancelExpiry) {
    seat->second.cancelExpiry();
    seat->second.cancelExpiry = nullptr;
  }
  grantControl(id);
}

// The callbacks that link and paired seats have in common; start adds those for connecting and
// pairing.
MirrorHostSession::Callbacks MirrorHostController::seatCallbacks(int id) {
  const MainHop toMain = mainHop();
  MirrorHostSession::Callbacks callbacks;
  callbacks.onLog = options_.onLog;
  callbacks.onEnded = [toMain, id] {
    toMain([id](MirrorHostController& controller) { controller.removeSeat(id, true); });
  };
  callbacks.onTakeControl = [toMain, id] {
    toMain([id](MirrorHostController& controller) { controller.grantControl(id); });
  };
  callbacks.onUnpair = [toMain](const Bytes& pair) {
    toMain([pair](MirrorHostController& controller) { controller.unpaired(pair); });
  };
  return callbacks;
}

void MirrorHostController::cancelRequest(const std::string& requestID) {
  // A copy, since removeSeat changes order_. Connected seats of the request are closed as well as
  // waiting ones.
  const std::vector<int> order = order_;
  for (int id : order) {
    auto seat = seats_.find(id);
    if (seat != seats_.end() && seat->second.requestID == requestID) removeSeat(id, true);
  }
}

void MirrorHostController::publishConnections() {
  std::vector<Connection> list;
  for (int id : order_) {
    const Seat& seat = seats_.at(id);
    if (!seat.connected) continue;
    list.push_back(Connection{id, seat.requestID, seat.pair, controller_ == id, seat.session->allowsInput()});
  }
  // Waiting seats are not listed, only noted: one connected and one waiting seat give a list of
  // one and waiting true.
  const bool waiting =
      std::any_of(seats_.begin(), seats_.end(), [](const auto& entry) { return !entry.second.connected; });
  if (list == connections_ && waiting == waiting_) return;
  // Stored before onChange, so the application reads the new state from inside the callback.
  connections_ = std::move(list);
  waiting_ = waiting;
  if (callbacks_.onChange) callbacks_.onChange();
}

void MirrorHostController::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  const bool was = enabled_;
  enabled_ = enabled;
  enabledChanged(was);
}

void MirrorHostController::enabledChanged(bool was) {
  if (was && !enabled_) {
    // Must come before the seats are removed, as liveCaptureSeats looks at them. A stop of these
    // seats that fails is then tried once more straight away.
    if (captureStuck_) {
      for (int id : liveCaptureSeats()) stopAgain_.insert(id);
    }
    const std::vector<int> order = order_;
    for (int id : order) removeSeat(id, false);
    // removeSeat does this too, but there may have been no seats to remove.
    stopPendingSessions();
    publishConnections();
  }
  restartPairListener();
}

// Stopping sessions and the capture-stuck flag.

void MirrorHostController::stopSession(const std::shared_ptr<MirrorHostSession>& session, int id) {
  std::shared_ptr<MirrorCaptureCleanup> cleanup = session->stopSync();
  // No cleanup means there is no capture to wait for.
  if (!cleanup) return;
  stopping_.insert(id);
  // The callback holds the session, which keeps it alive until its capture has answered.
  cleanup->whenFinished([toMain = mainHop(), session, id](const MirrorCaptureCleanup::Outcome& outcome) {
    toMain([session, id, outcome](MirrorHostController& controller) {
      controller.captureStopped(session, id, outcome);
    });
  });
}

void MirrorHostController::stopPendingSessions() {
  const auto unstopped = unstopped_;
  for (const auto& [id, session] : unstopped) {
    // Ids in stopping_ already have a stop under way and are skipped.
    if (!stopping_.count(id)) stopSession(session, id);
  }
}

void MirrorHostController::captureStopped(const std::shared_ptr<MirrorHostSession>& session, int id,
                                          const MirrorCaptureCleanup::Outcome& outcome) {
  stopping_.erase(id);
  // Used up whatever the outcome, so one mark gives at most one extra stop.
  const bool again = stopAgain_.erase(id) > 0;
  if (!outcome) {
    // The session is kept so that a later removal or switching off can stop it again.
    unstopped_[id] = session;
    if (again) stopSession(session, id);
  } else {
    unstopped_.erase(id);
  }
  if (!unstopped_.empty()) {
    // Logged and published once, however many captures get stuck while the flag is up.
    if (captureStuck_) return;
    log("Previous capture did not stop");
    captureStuck_ = true;
    if (callbacks_.onChange) callbacks_.onChange();
  } else if (captureStuck_ && liveCaptureSeats().empty()) {
    // Needs every capture gone: with seat 4 stuck and 5 still stopping, the end of 4 leaves the
    // flag up, and the end of 5 clears it.
    captureStuck_ = false;
    if (callbacks_.onChange) callbacks_.onChange();
  }
}

// Seats with a stop under way, together with listed seats whose session reports that it stopped
// with its capture.
std::set<int> MirrorHostController::liveCaptureSeats() const {
  std::set<int> live = stopping_;
  for (int id : order_) {
    if (seats_.at(id).session->stoppedWithCapture()) live.insert(id);
  }
  return live;
}

int MirrorHostController::disconnectCount() const {
  std::lock_guard lock(disconnects_->lock);
  return disconnects_->count;
}

}  // namespace velmoria
