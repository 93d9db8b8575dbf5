#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Dial/MirrorEndpoint.h"
#include "VelmoriaMirror/Dial/MirrorPairDialOutcome.h"
#include "VelmoriaMirror/Dial/MirrorServiceLookup.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Net/NetConnectionState.h"
#include "VelmoriaPlatform/Net/NetParameters.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}
class MirrorChannel;

// Connects a viewer to a computer it has paired with: dials every endpoint of
// the pair at once with the pair's pre-shared key, and on each connection
// that comes up proves it holds the pair key. The host answers an accepted
// proof with `addresses` (connected) or `busy`; a host that no longer knows
// the pair refuses its identity in the TLS handshake, which is retried once
// with a fresh attempt stamp (forgotten when refused again). Everything else
// ends as failed, at the latest when the timeout passes.
//
// An endpoint that refuses the connection or cannot be reached keeps trying
// (its connection waits) until the outcome or the timeout.
//
// Confined to its queue: everything runs there and the outcome handler is
// called there, at most once. Timers, lookups and channel handlers hold the
// dialer weakly and carry the round they belong to, so late ones do nothing.
class MirrorPairDial : public std::enable_shared_from_this<MirrorPairDial> {
 public:
  using Outcome = MirrorPairDialOutcome;
  using Done = std::function<void(Outcome outcome)>;
  using Seconds = std::chrono::duration<double>;
  // Runs `work` on the dial's queue after `delay`; the returned function
  // cancels it. Tests replace it to drive the delays by hand.
  using Cancel = std::function<void()>;
  using Schedule = std::function<Cancel(Seconds delay, std::function<void()> work)>;

  // The time limit the viewer gives a dial.
  static constexpr Seconds standardTimeout{10.0};

  // The delays between rounds; tests shorten them.
  struct Settings {
    // From the first refusal of a round to the next round, unless every
    // connection of the round has ended before.
    Seconds roundChangeDelay{1.0};
    // From the end of a refused round to opening the next one.
    Seconds reopenDelay{0.3};
    // Null: delayed work on the dial's queue.
    Schedule schedule{};
  };

  // Everything a dial is made from.
  struct Parameters {
    MirrorDevicePair pair{};
    // Absent: the pair's own (MirrorDevicePair::endpoints).
    std::optional<std::vector<MirrorEndpoint>> endpoints{};
    // The first round's attempt stamp (newAttempt()).
    Bytes attempt{};
    // Passed into the introduction; quality is left out there when standard.
    std::optional<std::uint32_t> display{};
    bool showAll = false;
    bool viewing = false;
    MirrorQuality quality = MirrorQuality::standard;
    std::optional<std::uint8_t> formByte{};
    std::optional<std::string> name{};
    // Where everything of the dial runs and its outcome is delivered.
    std::shared_ptr<platform::DispatchQueue> queue{};
    Seconds timeout = standardTimeout;
    // Finds the service endpoints, each lookup within `timeout`: the viewer
    // passes MirrorDiscoveryLookup::factory(loop). Null: a service endpoint
    // counts as lost at once.
    MirrorServiceLookup::Factory lookup{};
    Settings settings{};
  };

  // A fresh attempt stamp: milliseconds since 1970 (UTC) as 8 bytes, big
  // endian, larger than every stamp this process handed out before, also
  // when the wall clock was set back. Callable from any thread.
  static Bytes newAttempt();
  // The same at the wall-clock time `now`.
  static Bytes newAttempt(std::chrono::system_clock::time_point now);

  // Nothing is dialled yet.
  static std::shared_ptr<MirrorPairDial> create(Parameters parameters);

  ~MirrorPairDial();
  MirrorPairDial(const MirrorPairDial&) = delete;
  MirrorPairDial& operator=(const MirrorPairDial&) = delete;

  // Hops onto the queue and dials there; `done` replaces any earlier handler
  // (a later call only does that). Callable from any thread.
  void start(Done done);
  // Hops onto the queue and runs cancelOnQueue. Callable from any thread.
  void cancel();
  // On the queue only (checked): unless the dial has finished, ends it with
  // no outcome delivered and every connection cancelled.
  void cancelOnQueue();

  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

 private:
  // One endpoint of the current round: its channel, or the lookup still
  // finding where its service is.
  struct Leg {
    std::shared_ptr<MirrorChannel> channel;
    std::unique_ptr<MirrorServiceLookup> lookup;
  };

  explicit MirrorPairDial(Parameters parameters);

  // Lifecycle and rounds (MirrorPairDial.cpp).
  void startOnQueue(Done done);
  void timedOut();
  void changeRoundAfterDelay(std::uint64_t round);
  void changeRound();
  void reopen(std::uint64_t round);
  void finish(Outcome outcome, const std::shared_ptr<MirrorChannel>& handedOver = nullptr);
  void dropLegs(const std::shared_ptr<MirrorChannel>& handedOver);
  Cancel after(Seconds delay, std::function<void(MirrorPairDial&)> work);

  // The legs of a round (MirrorPairDial+Legs.cpp).
  void openRound();
  void startLookup(std::size_t index);
  void lookedUp(std::uint64_t round, std::size_t index, const MirrorServiceLookup::Outcome& outcome);
  void startChannel(std::size_t index);
  void stateChanged(std::uint64_t round, std::size_t index, const platform::NetConnectionState& state);
  void received(std::uint64_t round, std::size_t index, const MirrorMessage& message);
  void sendProof(MirrorChannel& channel);
  void refused(std::size_t index);
  void lost(std::size_t index);

  const MirrorDevicePair pair_;
  const std::vector<MirrorEndpoint> endpoints_;
  const std::optional<std::uint32_t> display_;
  const bool showAll_;
  const bool viewing_;
  const MirrorQuality quality_;
  const std::optional<std::uint8_t> formByte_;
  const std::optional<std::string> name_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  const Seconds timeout_;
  const MirrorServiceLookup::Factory lookup_;
  const Settings settings_;
  // Holds the pair's pre-shared key; each round's connections copy it.
  const platform::NetParameters parameters_;

  // Touched on the queue only.
  Bytes attempt_;
  std::vector<Leg> legs_;
  std::set<std::size_t> lost_;  // legs of the current round that have ended
  bool refused_ = false;        // the host refused a leg of the current round
  bool confirmed_ = false;      // a refused round has already been retried
  std::uint64_t round_ = 0;
  bool started_ = false;
  bool finished_ = false;
  Done done_;
  Cancel cancelTimeout_;
  Cancel cancelRoundChange_;
  Cancel cancelReopen_;
};

}  // namespace velmoria
