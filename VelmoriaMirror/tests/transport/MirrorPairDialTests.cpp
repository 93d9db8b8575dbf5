#include "VelmoriaMirror/Dial/MirrorPairDial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ostream>
#include <thread>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"
#include "VelmoriaMirror/tests/transport/support/LogCapture.h"
#include "VelmoriaMirror/tests/transport/support/Mailbox.h"
#include "VelmoriaMirror/tests/transport/support/ManualDialSchedule.h"
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"
#include "VelmoriaMirror/tests/transport/support/SilentServer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetListener.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using loopback::Mailbox;
using loopback::ManualDialSchedule;
using loopback::SilentServer;
using Outcome = MirrorPairDial::Outcome;
using platform::DispatchQueue;

}  // namespace

// Lets gtest name an outcome in its failure messages. The names are picked by the variant's index,
// so they have to keep the order of its alternatives. The function stands outside the unnamed
// namespace because argument-dependent lookup would not find it in there.
void PrintTo(const MirrorPairDialOutcome& outcome, std::ostream* out) {
  constexpr const char* names[] = {"connected", "busy", "forgotten", "failed"};
  *out << names[outcome.value.index()];
}

namespace {

// With the default addresses, port 0 and no hosts, the pair's endpoints come down to its service
// alone.
MirrorDevicePair freshPair(MirrorMacAddresses addresses = {0, {}, "Studio"}) {
  return MirrorDevicePair::make(MirrorPairCrypto::randomBytes(16),
                                platform::SecretBytes(MirrorPairCrypto::randomBytes(32)),
                                MirrorPairCrypto::randomBytes(16), std::move(addresses));
}

// A port on 127.0.0.1 where nothing listens: connecting is refused, and the
// connection waits for a listener.
std::uint16_t deadPort() {
  asio::io_context context;
  // Binding to port 0 makes the system pick a free port. Its number is read before the acceptor
  // closes on return, which frees the port again.
  asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// A host's pair listener as far as a dial sees it: TLS keyed by the pairs
// it knows (a dialled pair it does not know is refused in the handshake), a
// first frame that must be an introduction of at most 256 bytes, and a
// proof checked against the connection's binding. A good proof gets
// `answer`; a bad one closes the connection.
class StandInPairListener {
 public:
  enum class Answer { addresses, busy, close };

  StandInPairListener(std::vector<MirrorDevicePair> known, Answer answer, std::string host = "127.0.0.1",
                      std::uint16_t port = 0)
      : state_(std::make_shared<State>()) {
    state_->known = std::move(known);
    state_->answer = answer;
    std::vector<MirrorSessionValues> values;
    for (const MirrorDevicePair& pair : state_->known) values.push_back(pair.sessionValues());
    listener_ = platform::NetListener::create(MirrorTransport::parametersForList(values), port, host);
    // The state handler reports through a mailbox and the constructor waits for the first entry.
    // Unless that first state is ready, port_ stays 0, which a test can check through port().
    auto ready = std::make_shared<Mailbox<bool>>();
    listener_->setStateHandler(
        [ready](const platform::NetListenerState& state) { ready->add(state.isReady()); });
    // The handler holds the state and the queue weakly, so that it does not prolong their lives. A
    // connection that arrives after either is gone is dropped.
    listener_->setNewConnectionHandler([weak = std::weak_ptr(state_), queue = std::weak_ptr(queue_)](
                                           std::shared_ptr<platform::NetConnection> connection) {
      auto state = weak.lock();
      auto strongQueue = queue.lock();
      if (state && strongQueue) State::serve(state, std::move(connection), strongQueue);
    });
    listener_->start(queue_);
    if (ready->waitForCount(1) && ready->items().front()) port_ = listener_->port().value_or(0);
    // On the queue, where connections read it: one may already be in.
    queue_->sync([&] { state_->addresses = {port_, {host}, "Stand-in"}; });
  }

  // The listener is cancelled before the channels are cleared, so that new connections stop coming
  // in first. The clearing runs on the queue because serve() and send() use the list there, and
  // the queue itself is let go last, once it is idle.
  ~StandInPairListener() {
    listener_->cancel();
    queue_->sync([state = state_] {
      for (const auto& channel : state->channels) channel->cancel();
      state->channels.clear();
    });
    listener_.reset();
    loopback::releaseWhenIdle(queue_);
  }

  std::uint16_t port() const { return port_; }
  // Goes through the queue because the constructor writes the addresses there and introduced()
  // reads them there.
  MirrorMacAddresses addresses() const {
    return queue_->sync([&] { return state_->addresses; });
  }
  // Connections accepted (before their handshake), and introductions whose proof checked out.
  Mailbox<int>& accepted() { return state_->accepted; }
  Mailbox<MirrorIntroduction>& proven() { return state_->proven; }
  // Sends on the n-th accepted connection.
  void send(std::size_t index, const MirrorMessage& message) {
    // The index counts accepted connections from zero, including those whose handshake failed
    // later. at() throws if there are not that many.
    queue_->sync([&] { state_->channels.at(index)->send(message); });
  }

 private:
  // What the connection handlers work on. known and answer are set before the listener starts and
  // stay as they are; addresses and channels are touched on the queue only. It is held by
  // shared_ptr so that handlers can refer to it weakly.
  struct State {
    std::vector<MirrorDevicePair> known;
    Answer answer = Answer::addresses;
    MirrorMacAddresses addresses;
    std::vector<std::shared_ptr<MirrorChannel>> channels;  // on the queue only
    Mailbox<int> accepted;
    Mailbox<MirrorIntroduction> proven;

    static void serve(const std::shared_ptr<State>& state,
                      std::shared_ptr<platform::NetConnection> connection,
                      std::shared_ptr<DispatchQueue> queue) {
      auto channel = MirrorChannel::create(std::move(connection), std::move(queue));
      // Both handlers are set before start(), so no frame can arrive ahead of the filter.
      channel->firstFrame = [](std::uint8_t type, std::uint32_t length) {
        return type == wire::typeIntroduction && length <= 256;
      };
      // The state owns the channel and the channel owns this handler. Strong captures would close
      // a cycle in either case, and neither object would ever be freed.
      channel->onMessage = [weakState = std::weak_ptr(state),
                            weakChannel = std::weak_ptr(channel)](const MirrorMessage& message) {
        auto state = weakState.lock();
        auto channel = weakChannel.lock();
        if (state && channel) state->introduced(*channel, message);
      };
      state->channels.push_back(channel);
      // Counted before the handshake begins, so that accepted() also includes dials that are
      // refused in it. The refusal tests rely on this to count rounds.
      state->accepted.add(1);
      channel->start();
    }

    // Finds the pair by the id in the proof, then verifies the proof with that pair's key and this
    // connection's binding. The handler stays in place after a good proof, so any later message on
    // the connection comes through here too, and one that is no proven introduction closes it.
    void introduced(MirrorChannel& channel, const MirrorMessage& message) {
      const auto* introduction = std::get_if<MirrorMessage::Introduction>(&message.value);
      const auto binding = channel.channelBinding();
      const MirrorDevicePair* pair = nullptr;
      if (introduction != nullptr && introduction->introduction.proof) {
        for (const auto& candidate : known) {
          if (candidate.id == introduction->introduction.proof->pair) pair = &candidate;
        }
      }
      // The order of the checks matters. pair stays null when the message is no introduction or
      // carries no proof, so the dereferences in verify() are reached only when introduction,
      // proof and binding are all there.
      if (pair == nullptr || !binding ||
          !MirrorPairCrypto::verify(*introduction->introduction.proof, pair->key.reveal(), *binding)) {
        channel.cancel();
        return;
      }
      // Recorded before the answer goes out, so a test that has seen the dial's outcome finds the
      // introduction here without waiting.
      proven.add(introduction->introduction);
      switch (answer) {
        case Answer::addresses:
          channel.send(MirrorMessage::pairing(MirrorPairingMessage::addresses(addresses)));
          break;
        case Answer::busy:
          channel.send(MirrorMessage::pairing(MirrorPairingMessage::busy()));
          break;
        case Answer::close:
          channel.cancel();
          break;
      }
    }
  };

  std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::create("test.pairs");
  std::shared_ptr<State> state_;
  std::shared_ptr<platform::NetListener> listener_;
  std::uint16_t port_ = 0;
};

// Service lookups that answer from a script, one entry per lookup in the
// order they are made; a lookup past the script's end never answers.
class ScriptedLookups {
 public:
  using Script = std::vector<MirrorServiceLookup::Outcome>;

  explicit ScriptedLookups(Script script = {}) : shared_(std::make_shared<Shared>()) {
    shared_->script = std::move(script);
  }

  static MirrorServiceLookup::Outcome at(const std::string& host, std::uint16_t port) {
    return platform::ResolvedService{"stand-in.local", {host}, port};
  }
  static MirrorServiceLookup::Outcome unavailable() {
    return platform::DiscoveryFailure{platform::DiscoveryFailure::Reason::unavailable, "no daemon"};
  }

  // Each lookup gets its script entry when it is made, not when it is started, so the script
  // follows the order of creation. The returned function shares ownership of the script and
  // counters, so it does not depend on this object staying alive.
  MirrorServiceLookup::Factory factory() const {
    return [shared = shared_](const MirrorEndpoint::Service& service, std::chrono::milliseconds) {
      std::optional<MirrorServiceLookup::Outcome> outcome;
      {
        std::lock_guard lock(shared->mutex);
        // With a script of one entry, the first lookup takes entry 0; the second finds made at 1,
        // gets no outcome and stays silent. made goes up in both cases.
        if (shared->made < shared->script.size()) outcome = shared->script[shared->made];
        ++shared->made;
      }
      shared->services.add(service);
      return std::make_unique<Lookup>(std::move(outcome), shared);
    };
  }

  Mailbox<MirrorEndpoint::Service>& services() { return shared_->services; }
  std::size_t cancelled() const { return shared_->cancelled; }

 private:
  struct Shared {
    std::mutex mutex;
    Script script;
    std::size_t made = 0;
    // Atomic because the dial may cancel a lookup on its queue's thread while the test thread
    // reads the count.
    std::atomic<std::size_t> cancelled{0};
    Mailbox<MirrorEndpoint::Service> services;
  };

  class Lookup final : public MirrorServiceLookup {
   public:
    Lookup(std::optional<Outcome> outcome, std::shared_ptr<Shared> shared)
        : outcome_(std::move(outcome)), shared_(std::move(shared)) {}
    // A scripted outcome is delivered from inside start(), before it returns, so the dial must
    // cope with an answer while it is still starting the lookup. Without an outcome the handler is
    // never called.
    void start(Handler handler) override {
      if (outcome_) handler(*outcome_);
    }
    // Counts calls, not lookups: cancelling the same lookup twice would add two.
    void cancel() override { ++shared_->cancelled; }

   private:
    std::optional<Outcome> outcome_;
    std::shared_ptr<Shared> shared_;
  };

  std::shared_ptr<Shared> shared_;
};

constexpr MirrorPairDial::Seconds longWait = 1000s;  // never fires within a test
// The manual schedule is asked for a delay by its length, so this value and the two below have to
// differ from each other, or a test could not say which one it means.
constexpr MirrorPairDial::Seconds manualTimeout = 10s;
constexpr MirrorPairDial::Seconds roundChange = 1s;
constexpr MirrorPairDial::Seconds reopen = 300ms;

// One dial on a queue of its own, recording its outcomes.
struct DialRun {
  struct Options {
    // When unset, the dial uses the pair's own endpoints. An empty vector is different: it is a
    // list with nothing to try, and the dial fails at once.
    std::optional<std::vector<MirrorEndpoint>> endpoints = std::nullopt;
    // Not owned; the constructor only takes its factory. Null leaves the dial without a way to
    // look up services.
    ScriptedLookups* lookups = nullptr;
    MirrorPairDial::Settings settings{};
    MirrorPairDial::Seconds timeout = longWait;
    std::optional<std::uint32_t> display = std::nullopt;
    bool showAll = false;
    bool viewing = false;
    MirrorQuality quality = MirrorQuality::standard;
    std::optional<std::uint8_t> formByte = std::nullopt;
    std::optional<std::string> name = std::nullopt;
  };

  DialRun(const MirrorDevicePair& pair, const Options& options)
      : attempt(MirrorPairDial::newAttempt()),
        dial(MirrorPairDial::create({.pair = pair,
                                     .endpoints = options.endpoints,
                                     .attempt = attempt,
                                     .display = options.display,
                                     .showAll = options.showAll,
                                     .viewing = options.viewing,
                                     .quality = options.quality,
                                     .formByte = options.formByte,
                                     .name = options.name,
                                     .queue = queue,
                                     .timeout = options.timeout,
                                     .lookup = options.lookups ? options.lookups->factory() : nullptr,
                                     .settings = options.settings})) {}

  // Winds everything down so that no queue thread runs into the process's
  // exit, where the TLS library's cleanup would race with it.
  ~DialRun() {
    // Cancelling first keeps new outcomes from being added, and the empty sync lets work already
    // queued finish before the list is read. A connected outcome hands its channel to the
    // receiver, which here is the mailbox, so the channel has to be cancelled separately from the
    // dial.
    dial->cancel();
    queue->sync([] {});
    for (const Outcome& outcome : outcomes->items()) {
      const auto* connected = std::get_if<Outcome::Connected>(&outcome.value);
      if (connected && connected->channel) connected->channel->cancel();
    }
    outcomes->clear();
    dial.reset();
    loopback::releaseWhenIdle(queue);
  }

  void start() {
    // The handler shares ownership of the mailbox instead of pointing at the run, so it does not
    // depend on the run's lifetime.
    dial->start([outcomes = outcomes](Outcome outcome) { outcomes->add(std::move(outcome)); });
  }
  // Returns a copy of the first outcome, and the same one on each later call. It is empty when the
  // wait for an outcome gives up.
  std::optional<Outcome> outcome() {
    if (!outcomes->waitForCount(1)) return std::nullopt;
    return outcomes->items().front();
  }
  // Waits until everything queued on the dial's queue so far has run.
  void drain() {
    queue->sync([] {});
  }

  // The order of these members matters: the dial's initialiser reads queue and attempt, and
  // members are initialised in the order they are declared.
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("test.dial");
  const std::shared_ptr<Mailbox<Outcome>> outcomes = std::make_shared<Mailbox<Outcome>>();
  const Bytes attempt;
  std::shared_ptr<MirrorPairDial> dial;
};

// Short delays that run out by themselves. No schedule is given, so the test does not have to fire
// them.
MirrorPairDial::Settings quickRounds() {
  return {.roundChangeDelay = 50ms, .reopenDelay = 10ms, .schedule = nullptr};
}

bool isConnected(const std::optional<Outcome>& outcome) {
  return outcome && std::holds_alternative<Outcome::Connected>(outcome->value);
}

TEST(MirrorPairDial, ConnectsWhenTheHostAnswersTheProofAndHandsOverThatChannel) {
  // The pair's own endpoints: its service (no daemon here), a stored address
  // that never answers, and the stand-in's address.
  MirrorDevicePair pair = freshPair();
  StandInPairListener host({pair}, StandInPairListener::Answer::addresses);
  ASSERT_NE(host.port(), 0);
  // Listens on the host's port at a second loopback address, because a pair's stored addresses
  // share one port.
  SilentServer silent("127.0.0.2", host.port());
  ASSERT_TRUE(silent.isListening());
  // Filled in only now, since the port is known once the listener is up. The listener holds an
  // earlier copy of the pair, but id and key are the same, and those are what it checks.
  pair.addresses = {host.port(), {"127.0.0.2", "127.0.0.1"}, "Studio"};

  ScriptedLookups lookups({ScriptedLookups::unavailable()});
  DialRun run(pair, {.lookups = &lookups,
                     .display = 7,
                     .showAll = true,
                     .viewing = true,
                     .quality = MirrorQuality::sharp,
                     .formByte = 2,
                     .name = "Viewer"});
  auto handedOver = std::make_shared<Mailbox<bool>>();  // whether the dial's handlers were gone
  auto later = std::make_shared<Mailbox<MirrorMessage>>();
  // Starts the dial with a handler of its own because the channel has to be inspected at the
  // moment it is handed over. The new message handler is installed right there, before anything
  // else can arrive unseen.
  run.dial->start([&, handedOver, later](Outcome outcome) {
    if (const auto* connected = std::get_if<Outcome::Connected>(&outcome.value)) {
      handedOver->add(!connected->channel->onMessage && !connected->channel->onState);
      connected->channel->onMessage = [later](MirrorMessage message) { later->add(std::move(message)); };
    }
    // Moved last, because connected points into this outcome.
    run.outcomes->add(std::move(outcome));
  });

  const std::optional<Outcome> outcome = run.outcome();
  ASSERT_TRUE(isConnected(outcome));
  const auto& connected = std::get<Outcome::Connected>(outcome->value);
  EXPECT_EQ(connected.addresses, host.addresses());
  ASSERT_TRUE(handedOver->waitForCount(1));
  EXPECT_TRUE(handedOver->items().front());

  // The service was looked up under the pair's name.
  ASSERT_EQ(lookups.services().size(), 1u);
  EXPECT_EQ(
      lookups.services().items().front(),
      (MirrorEndpoint::Service{MirrorDevicePair::serviceName(pair.mac), "_velmoria-remote._tcp", "local."}));

  // The host checked the proof; the introduction carries the dial's choices.
  ASSERT_EQ(host.proven().size(), 1u);
  MirrorIntroduction expected;
  // The proof depends on the connection's binding, so it is copied from what arrived. Its pair and
  // attempt are checked on their own below.
  expected.proof = host.proven().items().front().proof;
  expected.display = 7;
  expected.showAll = true;
  expected.viewing = true;
  expected.quality = MirrorQuality::sharp;
  expected.formByte = 2;
  expected.name = "Viewer";
  EXPECT_EQ(host.proven().items().front(), expected);
  EXPECT_EQ(expected.proof->pair, pair.id);
  EXPECT_EQ(expected.proof->attempt, run.attempt);

  // The other connection is closed; the handed-over one stays open.
  EXPECT_TRUE(silent.waitForClosed(1));
  // Index 0 is the connection the dial kept. The message has to reach the handler installed at the
  // hand-over, which shows that the channel outlived the dial's work on it.
  host.send(0, MirrorMessage::control(true));
  ASSERT_TRUE(later->waitForCount(1));
  EXPECT_EQ(later->items().front(), MirrorMessage::control(true));
  connected.channel->cancel();
}

TEST(MirrorPairDial, ConnectsThroughTheLookedUpService) {
  const MirrorDevicePair pair = freshPair();  // port 0: the service is the only endpoint
  StandInPairListener host({pair}, StandInPairListener::Answer::addresses);
  ScriptedLookups lookups({ScriptedLookups::at("127.0.0.1", host.port())});
  DialRun run(pair, {.lookups = &lookups});
  run.start();

  const std::optional<Outcome> outcome = run.outcome();
  ASSERT_TRUE(isConnected(outcome));
  std::get<Outcome::Connected>(outcome->value).channel->cancel();
  // Standard quality and absent choices are left out of the introduction.
  ASSERT_EQ(host.proven().size(), 1u);
  const MirrorIntroduction introduction = host.proven().items().front();
  EXPECT_FALSE(introduction.quality.has_value());
  EXPECT_FALSE(introduction.display.has_value());
  EXPECT_FALSE(introduction.pairing.has_value());
  EXPECT_FALSE(introduction.name.has_value());
}

TEST(MirrorPairDial, BusyEndsTheDialWhileOtherEndpointsStillConnect) {
  const MirrorDevicePair pair = freshPair();
  StandInPairListener host({pair}, StandInPairListener::Answer::busy);
  SilentServer silent("127.0.0.1", 0);
  ASSERT_TRUE(silent.isListening());
  // The silent endpoint leaves its connection unfinished, so that leg is still open when the busy
  // answer arrives. The dial has to close it as well, which is checked at the end.
  DialRun run(pair, {.endpoints = std::vector{MirrorEndpoint::hostPort("127.0.0.1", silent.port()),
                                              MirrorEndpoint::hostPort("127.0.0.1", host.port())}});
  run.start();
  EXPECT_EQ(run.outcome(), Outcome::busy());
  EXPECT_TRUE(silent.waitForClosed(1));
}

TEST(MirrorPairDial, FailsWhenEveryConnectionEndsWithoutARefusal) {
  const MirrorDevicePair pair = freshPair();
  // Closes after checking the proof.
  StandInPairListener closing({pair}, StandInPairListener::Answer::close);
  // Knows the identity but not the key: the handshake fails, which is no refusal.
  MirrorDevicePair wrongKey = pair;
  wrongKey.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
  StandInPairListener mismatched({wrongKey}, StandInPairListener::Answer::addresses);

  struct Case {
    const char* what;
    std::vector<MirrorEndpoint> endpoints;
  };
  const std::vector<Case> cases = {
      {"host closes after the proof", {MirrorEndpoint::hostPort("127.0.0.1", closing.port())}},
      {"wrong key", {MirrorEndpoint::hostPort("127.0.0.1", mismatched.port())}},
      {"a service nobody finds", {MirrorEndpoint::service("x", "_velmoria-remote._tcp", "local.")}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Only the service case makes a lookup; in the other two cases the entry goes unused.
    ScriptedLookups lookups({platform::DiscoveryFailure{platform::DiscoveryFailure::Reason::notFound, ""}});
    // A refusal would be retried after a pause nobody ends here.
    DialRun run(pair,
                {.endpoints = test.endpoints,
                 .lookups = &lookups,
                 .settings = {.roundChangeDelay = longWait, .reopenDelay = longWait, .schedule = nullptr}});
    run.start();
    EXPECT_EQ(run.outcome(), Outcome::failed());
  }
  // One connection each shows that neither loss led to a second round.
  EXPECT_EQ(closing.proven().size(), 1u);
  EXPECT_EQ(mismatched.accepted().size(), 1u);
}

TEST(MirrorPairDial, EmptyEndpointListFailsAtOnce) {
  for (const bool serviceWithoutLookup : {false, true}) {
    SCOPED_TRACE(serviceWithoutLookup ? "a service and no way to look it up" : "no endpoints");
    const MirrorDevicePair pair = freshPair();
    // A fresh pair's own list holds just its service, and no lookups are passed, so neither case
    // leaves anything to connect to.
    DialRun run(pair, {.endpoints = serviceWithoutLookup ? pair.endpoints() : std::vector<MirrorEndpoint>{}});
    run.start();
    EXPECT_EQ(run.outcome(), Outcome::failed());
  }
}

TEST(MirrorPairDial, ForgottenWhenTheHostRefusesTheIdentityInTwoRounds) {
  const MirrorDevicePair pair = freshPair();
  // The host knows only some other pair, so the dialled one is refused in the handshake.
  StandInPairListener host({freshPair()}, StandInPairListener::Answer::addresses);

  // With a service that never resolves the rounds change on the delay after
  // the first refusal; with the address alone, as soon as it has ended.
  struct Case {
    const char* what;
    bool withService;
    MirrorPairDial::Settings settings;
  };
  const std::vector<Case> cases = {
      {"service never found", true, quickRounds()},
      {"every leg ended", false, {.roundChangeDelay = longWait, .reopenDelay = 10ms, .schedule = nullptr}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Both cases share one host and its count runs on, so each looks at the difference: one
    // connection per round makes two.
    const std::size_t acceptedBefore = host.accepted().size();
    std::vector<MirrorEndpoint> endpoints;
    if (test.withService) endpoints.push_back(pair.endpoints().front());
    endpoints.push_back(MirrorEndpoint::hostPort("127.0.0.1", host.port()));
    // An empty script keeps each lookup open, so the service leg never ends a round by itself.
    ScriptedLookups lookups;
    DialRun run(pair, {.endpoints = endpoints, .lookups = &lookups, .settings = test.settings});
    run.start();
    EXPECT_EQ(run.outcome(), Outcome::forgotten());
    EXPECT_EQ(host.accepted().size() - acceptedBefore, 2u);
    if (test.withService) {
      // Looked up again in the second round; neither lookup outlives its round.
      EXPECT_EQ(lookups.services().size(), 2u);
      // The second round's lookup may be cancelled after the outcome is recorded, so the queue is
      // drained before counting.
      run.drain();
      EXPECT_EQ(lookups.cancelled(), 2u);
    }
  }
}

TEST(MirrorPairDial, SecondRoundUsesAFreshStampAndDecidesAlone) {
  const MirrorDevicePair pair = freshPair();
  StandInPairListener refusing({freshPair()}, StandInPairListener::Answer::addresses);
  StandInPairListener accepting({pair}, StandInPairListener::Answer::addresses);
  // With the service as the only endpoint, each round makes exactly one lookup. The first script
  // entry therefore picks the host of round one and the second that of round two.
  const std::vector<MirrorEndpoint> service{pair.endpoints().front()};

  {
    SCOPED_TRACE("accepted in the second round");
    ScriptedLookups lookups({ScriptedLookups::at("127.0.0.1", refusing.port()),
                             ScriptedLookups::at("127.0.0.1", accepting.port())});
    DialRun run(pair, {.endpoints = service, .lookups = &lookups, .settings = quickRounds()});
    run.start();
    const std::optional<Outcome> outcome = run.outcome();
    ASSERT_TRUE(isConnected(outcome));
    std::get<Outcome::Connected>(outcome->value).channel->cancel();
    ASSERT_EQ(accepting.proven().size(), 1u);
    // Big-endian stamps compare as their bytes do.
    EXPECT_GT(accepting.proven().items().front().proof->attempt, run.attempt);
  }
  {
    SCOPED_TRACE("lost in the second round");
    // Knows the identity but not the key: a handshake failure, no refusal.
    MirrorDevicePair wrongKey = pair;
    wrongKey.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
    StandInPairListener mismatched({wrongKey}, StandInPairListener::Answer::addresses);
    ScriptedLookups lookups({ScriptedLookups::at("127.0.0.1", refusing.port()),
                             ScriptedLookups::at("127.0.0.1", mismatched.port())});
    DialRun run(pair, {.endpoints = service, .lookups = &lookups, .settings = quickRounds()});
    run.start();
    // The refusal in round one does not carry over. Round two ended without one, so the result is
    // failed and not forgotten.
    EXPECT_EQ(run.outcome(), Outcome::failed());
  }
}

// The first round's refusal ended that round at once. Its delayed round
// change must not end the second round, which has seen no refusal: that
// round ends on its own terms (here, the timeout, as failed).
TEST(MirrorPairDial, ARoundEndedAtOnceLeavesNoTimerForTheNext) {
  const MirrorDevicePair pair = freshPair();
  StandInPairListener refusing({freshPair()}, StandInPairListener::Answer::addresses);
  SilentServer silent("127.0.0.1", 0);
  ScriptedLookups lookups(
      {ScriptedLookups::at("127.0.0.1", refusing.port()), ScriptedLookups::at("127.0.0.1", silent.port())});
  ManualDialSchedule schedule;
  DialRun run(
      pair,
      {.endpoints = std::vector{pair.endpoints().front()},
       .lookups = &lookups,
       .settings = {.roundChangeDelay = roundChange, .reopenDelay = reopen, .schedule = schedule.schedule()},
       .timeout = manualTimeout});
  run.start();

  // The request for the reopen delay shows that the first round has ended on its refusal. Firing
  // it opens the second round, and the silent server confirms that by accepting a connection.
  ASSERT_TRUE(schedule.waitFor(reopen));
  schedule.fire(reopen, *run.queue);
  ASSERT_TRUE(silent.waitForAccepted(1));
  // A round change left over from the first round would take effect here. The drain gives it time
  // to do so before the outcomes are counted.
  schedule.fire(roundChange, *run.queue);
  run.drain();
  EXPECT_EQ(run.outcomes->size(), 0u);

  // The timeout is what ends this round, and no refusal was seen in it, so the outcome is failed.
  schedule.fire(manualTimeout, *run.queue);
  EXPECT_EQ(run.outcome(), Outcome::failed());
  EXPECT_TRUE(silent.waitForClosed(1));
}

TEST(MirrorPairDial, TimeoutGivesForgottenOnlyInARefusedRound) {
  const MirrorDevicePair pair = freshPair();
  StandInPairListener refusing({freshPair()}, StandInPairListener::Answer::addresses);
  SilentServer silent("127.0.0.1", 0);
  ASSERT_TRUE(silent.isListening());
  const MirrorEndpoint refuses = MirrorEndpoint::hostPort("127.0.0.1", refusing.port());
  const MirrorEndpoint hangs = MirrorEndpoint::hostPort("127.0.0.1", silent.port());

  struct Case {
    const char* what;
    std::vector<MirrorEndpoint> endpoints;
    MirrorPairDial::Seconds firesAfter;  // the delay whose request shows the dial got there
    Outcome expected;
  };
  // The round change is requested when one leg is refused while another still runs, and the reopen
  // delay once the refused round is over. A timeout at the first point gives forgotten, at the
  // second failed, because no refused round is running any more.
  const std::vector<Case> cases = {
      {"nothing answers", {hangs}, manualTimeout, Outcome::failed()},
      {"during a refused round", {refuses, hangs}, roundChange, Outcome::forgotten()},
      {"in the pause between rounds", {refuses}, reopen, Outcome::failed()},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ManualDialSchedule schedule;
    DialRun run(pair, {.endpoints = test.endpoints,
                       .settings = {.roundChangeDelay = roundChange,
                                    .reopenDelay = reopen,
                                    .schedule = schedule.schedule()},
                       .timeout = manualTimeout});
    run.start();
    ASSERT_TRUE(schedule.waitFor(test.firesAfter));
    // Only the timeout is fired. In the last two cases the delay just waited for is still pending,
    // and the check on the schedule below shows that ending the dial withdrew it.
    schedule.fire(manualTimeout, *run.queue);
    EXPECT_EQ(run.outcome(), test.expected);
    EXPECT_TRUE(schedule.nonePending());
  }
}

// A port nothing listens on yet is no loss: the dial tries again, so a host
// whose pair listener comes up after the first attempt was refused is
// reached within the dial's real timeout.
TEST(MirrorPairDial, AListenerThatAppearsLaterIsReachedWithinTheTimeout) {
  const MirrorDevicePair pair = freshPair();
  const std::uint16_t port = deadPort();
  // Capturing starts before the dial does, so that the first refused attempt cannot slip by.
  loopback::LogCapture log(platform::LogLevel::info);
  DialRun run(pair, {.endpoints = std::vector{MirrorEndpoint::hostPort("127.0.0.1", port)},
                     .timeout = MirrorPairDial::standardTimeout});
  run.start();
  // The log line is the test's only sign that an attempt was refused, since the dial reports no
  // outcome for it. The match depends on the exact wording and on the port.
  ASSERT_TRUE(log.waitFor("127.0.0.1:" + std::to_string(port) + " waiting: Connection refused"));
  run.drain();
  EXPECT_EQ(run.outcomes->size(), 0u);
  // Binds the very port the dial has already tried. If that failed, port() would not match and the
  // test would stop at the next line.
  StandInPairListener host({pair}, StandInPairListener::Answer::addresses, "127.0.0.1", port);
  ASSERT_EQ(host.port(), port);
  const std::optional<Outcome> outcome = run.outcome();
  ASSERT_TRUE(isConnected(outcome));
  std::get<Outcome::Connected>(outcome->value).channel->cancel();
}

TEST(MirrorPairDial, CancelDeliversNoOutcome) {
  const MirrorDevicePair pair = freshPair();
  SilentServer silent("127.0.0.1", 0);
  ASSERT_TRUE(silent.isListening());
  ScriptedLookups lookups;  // never answers
  ManualDialSchedule schedule;
  DialRun run(
      pair,
      {.endpoints =
           std::vector{pair.endpoints().front(), MirrorEndpoint::hostPort("127.0.0.1", silent.port())},
       .lookups = &lookups,
       .settings = {.roundChangeDelay = roundChange, .reopenDelay = reopen, .schedule = schedule.schedule()},
       .timeout = manualTimeout});
  run.start();
  ASSERT_TRUE(silent.waitForAccepted(1));

  // At this point one leg waits for its lookup and the other hangs on a server that says nothing,
  // so cancelling has to wind up both kinds.
  run.dial->cancel();
  EXPECT_TRUE(silent.waitForClosed(1));
  run.drain();
  EXPECT_EQ(lookups.cancelled(), 1u);
  EXPECT_TRUE(schedule.nonePending());
  // Stands for a timeout that runs out after the cancel. It must not turn into a failed outcome.
  schedule.fire(manualTimeout, *run.queue);
  run.drain();
  EXPECT_EQ(run.outcomes->size(), 0u);
}

TEST(MirrorPairDial, CancelBeforeStartOpensNothingAndAfterTheOutcomeDoesNothing) {
  const MirrorDevicePair pair = freshPair();
  {
    ScriptedLookups lookups;
    DialRun run(pair, {.lookups = &lookups});
    // Cancelling first is final: the start that follows makes no lookup and reports nothing.
    run.dial->cancel();
    run.start();
    run.drain();
    EXPECT_EQ(run.outcomes->size(), 0u);
    EXPECT_EQ(lookups.services().size(), 0u);
  }
  {
    DialRun run(pair, {.endpoints = std::vector<MirrorEndpoint>{}});
    run.start();
    EXPECT_EQ(run.outcome(), Outcome::failed());
    // Called from the dial's own queue, hence the sync. The dial has already reported failed, and
    // the count below shows that no second outcome follows.
    run.queue->sync([&] { run.dial->cancelOnQueue(); });
    run.drain();
    EXPECT_EQ(run.outcomes->size(), 1u);
  }
}

}  // namespace
}  // namespace velmoria
