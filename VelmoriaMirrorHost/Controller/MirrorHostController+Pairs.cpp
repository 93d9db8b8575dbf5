/*
 * Keeps the set of paired devices and the listener that serves them in step. A change to the pairs
 * restarts the listener, and restarts are chained through ListenerWork so that the old one has
 * stopped before the next starts. A generation number marks each restart, and whatever returns
 * with an older number is dropped or stopped. A first pairing goes from storePairedDevice through
 * the application's reply and awaitListener to pairStored, which answers the viewer once the
 * listener is running. The state belongs to the main thread, except the disconnect counts, which
 * have a lock.
 */
#include <atomic>
#include <utility>

#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

namespace {

// Holds a pair listener on its way from one thread to another and cancels it
// if nobody takes it over: a listener left running keeps its queue alive and
// its port bound after the controller has gone.
class ListenerHandover {
 public:
  explicit ListenerHandover(std::shared_ptr<MirrorPairListener> listener) : listener_(std::move(listener)) {}
  ListenerHandover(const ListenerHandover&) = delete;
  ListenerHandover& operator=(const ListenerHandover&) = delete;
  ~ListenerHandover() {
    if (listener_) listener_->cancel();
  }

  // Leaves null behind, so the destructor no longer cancels; the caller must keep the listener or
  // cancel it. A second take gives null.
  std::shared_ptr<MirrorPairListener> take() { return std::exchange(listener_, nullptr); }

 private:
  std::shared_ptr<MirrorPairListener> listener_;
};

}  // namespace

// One restart of the pair listener, on the main thread: those that come
// after it wait for it to finish.
struct MirrorHostController::ListenerWork {
  bool finished = false;
  // Work to run when this restart is over: the next restart, or a pairing that waits for the
  // listener.
  std::vector<std::function<void()>> waiters;

  // The flag is set and the list moved out before the waiters run, so a waiter may call back in
  // here without disturbing the loop, and a second call does nothing.
  void finish() {
    if (finished) return;
    finished = true;
    auto list = std::move(waiters);
    waiters.clear();
    for (auto& waiter : list) waiter();
  }
};

// When an id occurs twice, the later device wins. Seats that are already open stay as they are.
void MirrorHostController::setPairs(const std::vector<MirrorPairedDevice>& devices) {
  pairs_.clear();
  for (const MirrorPairedDevice& device : devices) pairs_.insert_or_assign(device.id, device);
  restartPairListener();
}

// Also covers a device whose first pairing is still being stored. With its entry in storing_ gone,
// a late "stored" reply from the application is turned down instead of adding the pair again.
void MirrorHostController::removePair(const Bytes& pair) {
  std::optional<int> storingSeat;
  if (auto found = storing_.find(pair); found != storing_.end()) {
    storingSeat = found->second;
    storing_.erase(found);
  }
  pairs_.erase(pair);
  restartPairListener();
  // A copy, because removeSeat erases from order_.
  const std::vector<int> order = order_;
  for (int id : order) {
    auto seat = seats_.find(id);
    if (seat == seats_.end()) continue;
    // An empty storingSeat equals no id, so then the pair alone decides.
    if (id == storingSeat || seat->second.pair == pair) removeSeat(id, true);
  }
}

// Stops the old listener and, while hosting is on and no newer restart was
// asked for meanwhile, starts a new one; restarts run one after another.
void MirrorHostController::restartPairListener() {
  // From here on acceptCandidate refuses what the old listener still hands over.
  const int generation = ++listenerGeneration_;
  {
    std::lock_guard lock(disconnects_->lock);
    // These records guard against candidates of the listener that is being replaced, and the
    // generation check now refuses those. The count itself runs on.
    disconnects_->last.clear();
  }
  auto old = std::make_shared<ListenerHandover>(std::move(pairListener_));
  pairListener_ = nullptr;

  std::vector<MirrorSessionValues> list;
  for (const auto& [id, device] : pairs_) list.push_back(device.sessionValues());
  if (list.empty()) {
    // The listener always has a key: one of a device nobody holds.
    try {
      MirrorPairedDevice stranger;
      stranger.id = MirrorPairCrypto::randomBytes(16);
      stranger.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
      stranger.kind = MirrorDeviceKind::iPhone;
      list.push_back(stranger.sessionValues());
    } catch (const platform::CryptoError& error) {
      log(std::string("Pair listener failed: ") + error.what());
    }
  }
  const bool enabled = enabled_;
  std::shared_ptr<ListenerWork> previous = listenerWork_;
  auto work = std::make_shared<ListenerWork>();
  // Set before anything is posted, so a restart asked for right after this one queues up behind
  // it.
  listenerWork_ = work;

  std::weak_ptr<MirrorHostController> weak = weak_from_this();
  auto begin = [weak, main = main_, work, old, list = std::move(list), enabled, generation]() mutable {
    auto afterCancel = [weak, work, list = std::move(list), enabled, generation]() mutable {
      auto self = weak.lock();
      if (!self) return;
      // Checked after the old listener has stopped: of three quick restarts, the first two find a
      // newer generation and finish without starting anything. The work has to finish on this path
      // too, or the restarts behind it would wait for good.
      if (!enabled || self->listenerGeneration_ != generation || list.empty()) return work->finish();
      self->startPairListener(std::move(list), generation, [work] { work->finish(); });
    };
    std::shared_ptr<MirrorPairListener> stopping = old->take();
    if (!stopping) return afterCancel();
    // The next start waits for the cancellation to complete, then goes on from the main queue.
    stopping->cancel(
        [main, afterCancel = std::move(afterCancel)]() mutable { main->post(std::move(afterCancel)); });
  };
  main_->post([previous, begin = std::move(begin)]() mutable {
    // Looked at when the posted work runs, not when it was queued, since the previous restart may
    // have finished in between.
    if (!previous || previous->finished) return begin();
    previous->waiters.push_back(std::move(begin));
  });
}

void MirrorHostController::startPairListener(std::vector<MirrorSessionValues> list, int generation,
                                             std::function<void()> finished) {
  // The last known port comes first, so that devices find the host where it was. With pairPort
  // 5000 the list is 5000, 0; with none it is just 0, which lets the system choose.
  auto ports = std::make_shared<std::vector<std::uint16_t>>();
  if (identity_.pairPort != 0) ports->push_back(identity_.pairPort);
  ports->push_back(0);
  tryPort(std::move(ports), 0, std::move(list), generation, std::move(finished));
}

void MirrorHostController::tryPort(std::shared_ptr<std::vector<std::uint16_t>> ports, std::size_t index,
                                   std::vector<MirrorSessionValues> list, int generation,
                                   std::function<void()> finished) {
  // Every port has failed. The restart still counts as finished, with pairListener_ left null,
  // which pairStored takes as a failure.
  if (index >= ports->size()) return finished();
  const std::uint16_t port = ports->at(index);
  MirrorPairListener::Callbacks callbacks;
  callbacks.onLog = options_.onLog;
  // Holds the shared counts and not the controller, so it can be called from another thread and
  // after the controller has gone.
  callbacks.disconnectCount = [disconnects = disconnects_] {
    std::lock_guard lock(disconnects->lock);
    return disconnects->count;
  };
  // If the controller has gone by the time the main queue gets to it, the candidate is refused
  // rather than left open.
  callbacks.onCandidate = [toMain = mainHop()](const std::shared_ptr<MirrorPairCandidate>& candidate) {
    toMain([candidate](MirrorHostController& controller) { controller.acceptCandidate(candidate); },
           [candidate] { candidate->refuse(); });
  };
  std::shared_ptr<MirrorPairListener> listener;
  try {
    listener =
        MirrorPairListener::create(list, port, MirrorDevicePair::serviceName(identity_.macID), generation,
                                   options_.connectTimeout, std::move(callbacks), discovery_);
  } catch (const MirrorPairListenerCreationError& error) {
    log("Pair listener failed on port " + std::to_string(port) + ": " + error.what());
    // Creation failed at once, so the next port is tried in the same call; the list was passed by
    // copy above because it is needed again here.
    return tryPort(std::move(ports), index + 1, std::move(list), generation, std::move(finished));
  }
  // Until the controller takes the started listener over, the handover holds
  // it and cancels it should the controller be gone by then.
  auto handover = std::make_shared<ListenerHandover>(listener);
  listener->start([toMain = mainHop(), handover, ports, index, list = std::move(list), generation,
                   finished = std::move(finished),
                   port](Result<std::uint16_t, MirrorPairListenerError> result) mutable {
    toMain([handover = std::move(handover), ports = std::move(ports), index, list = std::move(list),
            generation, finished = std::move(finished), port,
            result = std::move(result)](MirrorHostController& controller) mutable {
      // A listener that failed to start is left in the handover, which cancels it when this work
      // is destroyed.
      if (!result) {
        controller.log("Pair listener failed on port " + std::to_string(port) + ": " +
                       result.error().message);
        return controller.tryPort(std::move(ports), index + 1, std::move(list), generation,
                                  std::move(finished));
      }
      std::shared_ptr<MirrorPairListener> listener = handover->take();
      // A newer restart was asked for while this one was starting. The listener is cancelled and
      // the work finishes only after that, so the newer restart does not meet a port that is still
      // bound.
      if (controller.listenerGeneration_ != generation) {
        std::shared_ptr<platform::MainQueue> main = controller.main_;
        return listener->cancel([main, finished = std::move(finished)] { main->post(finished); });
      }
      controller.pairListener_ = std::move(listener);
      const std::uint16_t bound = result.value();
      // Remembered so that the next restart asks for the same port, and reported only when it
      // differs.
      if (bound != controller.identity_.pairPort) {
        controller.identity_.pairPort = bound;
        if (controller.callbacks_.onPairPortChanged) controller.callbacks_.onPairPortChanged(bound);
      }
      finished();
    });
  });
}

// The application is told even when the pair was not in the list; the restart happens only if it
// was.
void MirrorHostController::unpaired(const Bytes& pair) {
  if (pairs_.erase(pair) > 0) restartPairListener();
  if (callbacks_.onUnpaired) callbacks_.onUnpaired(pair);
}

// The seats of the pair stay open and merely lose it, so they are published again as seats without
// a paired device.
void MirrorHostController::pairingCancelled(const Bytes& pair) {
  if (pairs_.erase(pair) > 0) restartPairListener();
  for (int id : order_) {
    Seat& seat = seats_.at(id);
    if (seat.pair == pair) seat.pair.reset();
  }
  publishConnections();
  if (callbacks_.onPairCancelled) callbacks_.onPairCancelled(pair);
}

// Offers a newly paired device to the application and waits for its reply. The pair joins the list
// only after a yes, and the viewer hears "stored" only after the listener has restarted with it.
void MirrorHostController::storePairedDevice(int seat, const MirrorPairedDevice& device,
                                             const StoredReply& reply) {
  auto found = seats_.find(seat);
  if (found == seats_.end() || !enabled_ || !callbacks_.onPaired)
    return pairNotStored(seat, device.id, reply);
  const Bytes id = device.id;
  // If another seat pairs the same device meanwhile, it takes this entry over, and the reply for
  // the earlier seat is turned down.
  storing_[id] = seat;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  PairedReply stored = [toMain = mainHop(), seat, device, reply, answered](bool ok) {
    // Only the first reply counts, even if two come at once from different threads.
    if (answered->exchange(true)) return;
    toMain(
        [seat, device, reply, ok](MirrorHostController& controller) {
          if (!ok) return controller.pairNotStored(seat, device.id, reply);
          auto storingSeat = controller.storing_.find(device.id);
          // While the application was storing, the seat may have closed, hosting been switched
          // off, or the pair been removed or taken over by another seat. The application has
          // already said yes, so it is told that the pairing is cancelled.
          if (!controller.seats_.count(seat) || !controller.enabled_ ||
              storingSeat == controller.storing_.end() || storingSeat->second != seat) {
            if (controller.callbacks_.onPairCancelled) controller.callbacks_.onPairCancelled(device.id);
            return controller.pairNotStored(seat, device.id, reply);
          }
          controller.pairs_.insert_or_assign(device.id, device);
          controller.restartPairListener();
          controller.awaitListener(seat, device.id,
                                   [weak = controller.weak_from_this(), seat, device, reply] {
                                     if (auto self = weak.lock()) self->pairStored(seat, device, reply);
                                   });
        },
        [reply] { reply(std::nullopt); });
  };
  callbacks_.onPaired(device, found->second.requestID, std::move(stored));
}

// Calls `then` once no restart is outstanding, or early when the seat or the pair has gone. It
// promises no success, so pairStored checks everything again.
void MirrorHostController::awaitListener(int seat, Bytes pair, std::function<void()> then) {
  std::shared_ptr<ListenerWork> work = listenerWork_;
  if (!work) return then();
  const int generation = listenerGeneration_;
  auto check = [toMain = mainHop(), seat, pair, then, generation]() mutable {
    toMain([seat, pair, then, generation](MirrorHostController& controller) mutable {
      // Waiting began at generation 4, say: if it is still 4, the wait is over; if it is 5,
      // another restart came in between and the wait begins again on that one.
      if (controller.listenerGeneration_ == generation || !controller.seats_.count(seat) ||
          !controller.pairs_.count(pair))
        return then();
      controller.awaitListener(seat, std::move(pair), std::move(then));
    });
  };
  if (work->finished) return check();
  work->waiters.push_back(std::move(check));
}

void MirrorHostController::pairStored(int seat, const MirrorPairedDevice& device, const StoredReply& reply) {
  auto found = seats_.find(seat);
  // A null listener here means that no port could be opened, so the device could not come back and
  // the pairing is withdrawn.
  if (found != seats_.end() && enabled_ && pairListener_ && pairs_.count(device.id)) {
    found->second.pair = device.id;
    publishConnections();
    clearStoring(device.id, seat);
    return reply(reachability());
  }
  // The pair may already have been removed, and then no further restart is needed.
  if (pairs_.erase(device.id) > 0) restartPairListener();
  if (callbacks_.onPairCancelled) callbacks_.onPairCancelled(device.id);
  pairNotStored(seat, device.id, reply);
}

// The viewer of a link seat whose first pairing is not kept hears no
// "stored", and its seat closes at once: left open, it would stay connected
// and in control without being a device the person at this computer sees
// listed or can disconnect. The viewer takes the end of the connection,
// with its pairing still unanswered, as the pairing not saved.
void MirrorHostController::pairNotStored(int seat, const Bytes& pair, const StoredReply& reply) {
  clearStoring(pair, seat);
  reply(std::nullopt);
  removeSeat(seat, true);
}

void MirrorHostController::clearStoring(const Bytes& pair, int seat) {
  // Erased only while it still names this seat, since another seat may have taken the pairing
  // over.
  auto found = storing_.find(pair);
  if (found != storing_.end() && found->second == seat) storing_.erase(found);
}

MirrorMacAddresses MirrorHostController::reachability() const {
  MirrorMacAddresses addresses;
  // Up to date only after a restart has finished, as the bound port is written to identity_ then.
  addresses.port = identity_.pairPort;
  if (factories_.addresses) addresses.addresses = factories_.addresses();
  addresses.name = identity_.name.value_or("Mac");
  return addresses;
}

}  // namespace velmoria
