#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureSource.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostConnection.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostControllerStartError.h"
#include "VelmoriaMirrorHost/Input/MirrorEventSink.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaMirrorHost/Session/MirrorCaptureCleanup.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSessionSettings.h"
#include "VelmoriaPlatform/Dispatch/ContinuousSchedule.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

namespace platform {
class AvahiLoop;
class MainQueue;
}  // namespace platform
class HostServices;
class MirrorPairCandidate;
class MirrorPairListener;

// The host's face towards the application: whether hosting is on, one seat
// with its own host session for every invitation and for every paired
// viewer that comes back, the connected seats as `connections`, control
// moved between viewers, the table of paired devices behind the pair
// listener, and the paired viewers it verifies accepted or refused.
//
// Confined to the main thread (the main queue it is given): every public
// call is made there and every callback below is called there, onLog aside
// (sessions and the pair listener log through it from their queues).
// Sessions and the pair listener report back through closures that hold
// the controller weakly and hop to the main queue; late ones do nothing.
// Releasing the controller stops every session and the pair listener.
class MirrorHostController final : public std::enable_shared_from_this<MirrorHostController> {
 public:
  using Connection = MirrorHostConnection;
  using StartError = MirrorHostControllerStartError;
  using StartCompletion = std::function<void(Result<MirrorSessionValues, StartError> values)>;
  // The application's answer to onPaired: true once the device is stored.
  // Callable once, from any thread.
  using PairedReply = std::function<void(bool stored)>;

  // What the controller makes its sessions and checks with.
  struct Factories {
    // Whether the screen may be captured now.
    std::function<bool()> screenAllowed;
    // The addresses viewers may reach this computer at (MirrorAddresses::list).
    std::function<std::vector<std::string>()> addresses;
    // A session's input sink, or none when input may not be posted.
    std::function<std::shared_ptr<MirrorEventSink>()> makeInput;
    // A session made with the parameters and the factory's own services,
    // not yet started.
    std::function<std::shared_ptr<MirrorHostSession>(MirrorHostSession::Parameters parameters)> makeSession;

    // The application's: the host services' screen check and event poster,
    // MirrorAddresses::list, and sessions on the services' desktop. The
    // factories share the services, so they stay whole for as long as a
    // controller may call them.
    static Factories of(const std::shared_ptr<const HostServices>& host);
  };

  // Where the controller runs and what it waits with.
  struct Services {
    // The main thread's queue; none: MainQueue::current().
    std::shared_ptr<platform::MainQueue> main;
    // The 60 s of an unanswered invitation; none: the system's continuous clock.
    platform::ContinuousSchedule timer;
    // Where the pair listener advertises itself; none: it is not advertised.
    std::shared_ptr<platform::AvahiLoop> discovery;
  };

  // What the controller's sessions are made with, and where it logs.
  struct Options {
    MirrorHostSessionSettings settings;
    // How long an invitation waits for its viewer, and a pair connection for its handshake.
    std::chrono::nanoseconds connectTimeout = std::chrono::seconds(60);
    // Plain-text log lines; any thread.
    std::function<void(const std::string& line)> onLog;
  };

  // This computer as the controller presents it.
  struct Identity {
    std::optional<std::string> name;  // put into invitations and reachability answers
    Bytes macID = Bytes(16, 0);       // this computer's 16-byte identity
    std::uint16_t pairPort = 0;       // the pair listener's port remembered from the last launch; 0: none
  };

  // What the controller tells its owner, on the main thread. Any may be empty.
  struct Callbacks {
    // Told after connections / isWaiting or isCaptureStuck changed.
    std::function<void()> onChange;
    // Store this newly paired device (the request id of the invitation that
    // paired it) and reply whether it was stored. None: nothing is paired.
    // A device that ends up not stored (refused here, or withdrawn on its
    // way in) ends the connection of the invitation that paired it.
    std::function<void(const MirrorPairedDevice& device, const std::optional<std::string>& requestID,
                       PairedReply reply)>
        onPaired;
    // A pair onPaired stored did not complete: forget it.
    std::function<void(const Bytes& pair)> onPairCancelled;
    // A viewer asked to be unpaired: forget the pair.
    std::function<void(const Bytes& pair)> onUnpaired;
    // The pair listener bound a port other than the identity's: remember it.
    std::function<void(std::uint16_t port)> onPairPortChanged;
    // A returning paired viewer told its computer's form or name.
    std::function<void(const Bytes& pair, MirrorMacForm form)> onPairForm;
    std::function<void(const Bytes& pair, const std::string& name)> onPairName;
  };

  // Hosting off, no seats, no pairs.
  static std::shared_ptr<MirrorHostController> create(Factories factories, Services services = {});
  static std::shared_ptr<MirrorHostController> create(Factories factories, Services services,
                                                      Options options);
  ~MirrorHostController();
  MirrorHostController(const MirrorHostController&) = delete;
  MirrorHostController& operator=(const MirrorHostController&) = delete;

  // The application sets these on the main thread, the identity before
  // hosting is switched on; each replaces what was set before.
  void setIdentity(Identity identity) { identity_ = std::move(identity); }
  void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
  // The identity, its pair port the one the pair listener bound once it has.
  const Identity& identity() const { return identity_; }

  // Hosting on or off. Switching off closes every seat and stops the pair
  // listener; switching on starts it. Setting the value it has does nothing.
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }

  // Published state (changed only before onChange).
  const std::vector<Connection>& connections() const { return connections_; }
  bool isWaiting() const { return waiting_; }
  // Whether the session of the seat opened last can post input; none while no seat is open.
  std::optional<bool> sessionAllowsInput() const { return sessionAllowsInput_; }
  // The capture of some closed session failed to stop.
  bool isCaptureStuck() const { return captureStuck_; }

  // A handle on a start: cancel() (main thread) makes a start that has not
  // answered yet fail with cancelled and close its seat.
  class StartTask {
   public:
    void cancel();
    bool isCancelled() const { return cancelled_; }

   private:
    friend class MirrorHostController;
    std::weak_ptr<MirrorHostController> controller_;
    bool cancelled_ = false;
    bool answered_ = false;
  };

  // Opens a seat for the request (closing a waiting seat of the same
  // request) and answers with the values of its invitation, carrying the
  // bound port; `pairing`: the session offers pairing to its viewer. Fails
  // with switchOff, screenCaptureNotAllowed or noNetwork (checked in that
  // order, nothing changed before), cancelled, or the session's error.
  // `completion` runs on the main thread.
  std::shared_ptr<StartTask> start(const std::string& requestID, bool pairing, StartCompletion completion);
  // Closes every seat opened for the request, connected or not.
  void cancelRequest(const std::string& requestID);
  // The user cut off these seats and these pairs (and the pairs of these seats).
  void disconnect(const std::vector<int>& seats, const std::set<Bytes>& pairs);

  // The paired devices the pair listener accepts (the later of two with one
  // id wins); restarts the pair listener. Seats of pairs no longer listed stay.
  void setPairs(const std::vector<MirrorPairedDevice>& devices);
  // Forgets one pair: restarts the pair listener and closes its seats.
  void removePair(const Bytes& pair);

  // For the application and its tests.
  const std::map<Bytes, MirrorPairedDevice>& pairs() const { return pairs_; }
  int listenerGeneration() const { return listenerGeneration_; }
  // The running pair listener, if any.
  const std::shared_ptr<MirrorPairListener>& pairListener() const { return pairListener_; }
  // The seat that holds control, if any.
  std::optional<int> controller() const { return controller_; }
  // The last disconnect stamp (raised by every disconnect()).
  int disconnectCount() const;

 private:
  struct Seat {
    std::shared_ptr<MirrorHostSession> session;
    std::optional<Bytes> pair;
    std::uint64_t attempt = 0;
    bool connected = false;
    std::optional<std::string> requestID;
    std::function<void()> cancelExpiry;
  };
  // Shared with the pair listener, which reads the count on its own queue
  // without holding the controller.
  struct Disconnects {
    std::mutex lock;  // guards the two below
    int count = 0;
    std::map<Bytes, int> last;
  };
  // What a callback of another queue holds: it hops to the main queue first
  // and locks the controller only there, so that the controller is never
  // released off the main thread. `gone` runs there instead when the
  // controller has gone meanwhile. The main queue is held weakly: work posted
  // to it holds sessions whose callbacks hold hops, and a queue that ended
  // with that work still in it would otherwise keep itself and them for ever.
  // Once the queue has gone, nothing is posted.
  struct MainHop {
    std::weak_ptr<platform::MainQueue> main;
    std::weak_ptr<MirrorHostController> controller;
    void operator()(std::function<void(MirrorHostController&)> work,
                    std::function<void()> gone = nullptr) const;
  };
  struct ListenerWork;

  MirrorHostController(Factories factories, Services services, Options options);
  void log(const std::string& line) const;
  MainHop mainHop() { return MainHop{main_, weak_from_this()}; }

  // Seats and sessions (MirrorHostController.cpp).
  // `id`: a number taken from nextSeat_ for this seat.
  void addSeat(int id, Seat seat);
  void removeSeat(int id, bool publish);
  void startAnswered(int id, const std::shared_ptr<StartTask>& task, const StartCompletion& completion,
                     Result<MirrorSessionValues, MirrorHostStartError> result);
  void armExpiry(int id);
  void seatExpired(int id);
  void seatConnected(int id);
  // What the session of seat `id` reports, taken to the main queue.
  MirrorHostSession::Callbacks seatCallbacks(int id);
  void publishConnections();
  void enabledChanged(bool was);
  void stopSession(const std::shared_ptr<MirrorHostSession>& session, int id);
  void stopPendingSessions();
  void captureStopped(const std::shared_ptr<MirrorHostSession>& session, int id,
                      const MirrorCaptureCleanup::Outcome& outcome);
  std::set<int> liveCaptureSeats() const;

  // Control and disconnects (MirrorHostController+Control.cpp).
  void grantControl(int id);

  // Pairs and the pair listener (MirrorHostController+Pairs.cpp).
  void restartPairListener();
  void startPairListener(std::vector<MirrorSessionValues> list, int generation,
                         std::function<void()> finished);
  void tryPort(std::shared_ptr<std::vector<std::uint16_t>> ports, std::size_t index,
               std::vector<MirrorSessionValues> list, int generation, std::function<void()> finished);
  void unpaired(const Bytes& pair);
  void pairingCancelled(const Bytes& pair);
  // Where a stored first pairing is reached, or none when it was not stored.
  using StoredReply = std::function<void(std::optional<MirrorMacAddresses>)>;
  void storePairedDevice(int seat, const MirrorPairedDevice& device, const StoredReply& reply);
  void awaitListener(int seat, Bytes pair, std::function<void()> then);
  void pairStored(int seat, const MirrorPairedDevice& device, const StoredReply& reply);
  void pairNotStored(int seat, const Bytes& pair, const StoredReply& reply);
  void clearStoring(const Bytes& pair, int seat);
  MirrorMacAddresses reachability() const;

  // Pair candidates (MirrorHostController+Candidates.cpp).
  void acceptCandidate(const std::shared_ptr<MirrorPairCandidate>& candidate);

  const Factories factories_;
  const std::shared_ptr<platform::MainQueue> main_;
  const platform::ContinuousSchedule timer_;
  const std::shared_ptr<platform::AvahiLoop> discovery_;
  const Options options_;
  Identity identity_;
  Callbacks callbacks_;

  bool enabled_ = false;
  bool waiting_ = false;
  std::vector<Connection> connections_;
  std::optional<bool> sessionAllowsInput_;
  bool captureStuck_ = false;

  std::map<Bytes, MirrorPairedDevice> pairs_;
  std::shared_ptr<MirrorPairListener> pairListener_;
  int listenerGeneration_ = 0;
  const std::shared_ptr<Disconnects> disconnects_ = std::make_shared<Disconnects>();
  std::shared_ptr<ListenerWork> listenerWork_;

  std::map<int, Seat> seats_;
  std::vector<int> order_;
  int nextSeat_ = 0;
  std::map<int, std::shared_ptr<MirrorHostSession>> unstopped_;
  std::set<int> stopping_;
  std::set<int> stopAgain_;
  std::optional<int> controller_;
  std::map<Bytes, int> storing_;
};

}  // namespace velmoria
