// Many viewers coming and going on one host. A private Xvfb, the host's
// services for it, the host controller with its pair listener and real
// sessions (capture, the HEVC encoder a host chooses, TLS listeners, the XTest
// poster, the X clipboard), and in this process V viewers made of the
// protocol library's pieces. Half of them come by invitation, the other half
// pair once and then come back through the pair listener. In every cycle each
// viewer connects, receives frames (acknowledging them), asks for control,
// sends pointer, button, scroll, key and text input and a clipboard text, and
// leaves, in turn: cleanly (it lets go of what it holds and closes), by
// closing its socket in the middle of things (a key and a button held, half a
// frame sent, frames unread), or by going silent (the host's user cuts an
// invited viewer off; a paired one is replaced by its own next connection).
//
// After the warm-up (the pairings and a few cycles) and at the end, with
// every viewer gone and the host at rest, it prints the process's open
// descriptors, threads and resident memory (and the heap in use, which tells
// what the host keeps from what the allocator keeps); the viewers hold
// nothing then, so the figures are the host's. The last line is a summary:
//
//   summary: cycles=N viewers=V fds_start=… fds_end=… threads_start=…
//            threads_end=… rss_start_kb=… rss_end_kb=… result=pass|fail
//
// The run fails (exit status 1) when a viewer is not served in time, or when
// the end exceeds the start by more than the margins below.
//
// It runs as the program does: with the program's cap on the C library's
// malloc arenas, and the host's own encoder settings. For experiments,
// --malloc-arenas A caps them at A instead, and --x265 PARAMS adds libx265
// parameters to the sessions' encoders.
//
//   HostChurnSoak [--cycles N] [--viewers V] [--warmup-cycles W] [--size WxH]
//                 [--malloc-arenas A] [--x265 PARAMS]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChurnLink.h"
#include "ProcessFigures.h"
#include "VelmoriaMirror/Dial/MirrorPairDial.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"
#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/Support/ProcessMemory.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

using namespace velmoria;
using namespace std::chrono_literals;
using bench::ChurnLink;
using bench::ProcessFigures;

namespace {

// How much the end may exceed the start. Descriptors and threads must come
// back (a serial queue still winding down holds three descriptors and a
// thread); resident memory may grow by a tenth, or 16 MB on a small start.
constexpr std::size_t descriptorMargin = 4;
constexpr std::size_t threadMargin = 4;
constexpr std::size_t residentMarginKilobytes = std::size_t{16} * 1024;
constexpr double residentMarginShare = 0.10;

// How long a viewer waits for any one step.
constexpr auto stepTimeout = 30s;

struct Options {
  int cycles = 100;
  int viewers = 8;
  int warmupCycles = 10;
  int width = 640;
  int height = 480;
  int mallocArenas = 0;  // 0: the program's cap
  std::string x265;      // extra libx265 parameters of the sessions' encoders
};

[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--cycles N] [--viewers V] [--warmup-cycles W] [--size WxH]\n"
               "          [--malloc-arenas A] [--x265 PARAMS]\n",
               program);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage(argv[0]);
      return argv[++i];
    };
    if (arg == "--cycles") {
      options.cycles = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--viewers") {
      options.viewers = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--warmup-cycles") {
      options.warmupCycles = std::max(0, std::atoi(next().c_str()));
    } else if (arg == "--size") {
      if (std::sscanf(next().c_str(), "%dx%d", &options.width, &options.height) != 2 || options.width < 64 ||
          options.height < 64)
        usage(argv[0]);
    } else if (arg == "--malloc-arenas") {
      options.mallocArenas = std::max(0, std::atoi(next().c_str()));
    } else if (arg == "--x265") {
      options.x265 = next();
    } else {
      usage(argv[0]);
    }
  }
  return options;
}

enum class Ending { clean, abrupt, silent };

const char* nameOf(Ending ending) {
  switch (ending) {
    case Ending::clean:
      return "clean";
    case Ending::abrupt:
      return "socket closed";
    case Ending::silent:
      return "silent";
  }
  return "";
}

// One viewer: its queue, its pair once it has one, its connection and the
// silent one it may have left behind.
struct Slot {
  int index = 0;
  bool byPair = false;
  std::shared_ptr<platform::DispatchQueue> queue;
  std::optional<MirrorDevicePair> pair;
  std::shared_ptr<ChurnLink> link;
  std::shared_ptr<ChurnLink> lingering;
  std::uint32_t clipboardOperations = 0;

  std::string requestID() const { return "soak-" + std::to_string(index); }
  Ending endingIn(int cycle) const { return static_cast<Ending>(((index + cycle) % 3 + 3) % 3); }
};

class Soak {
 public:
  explicit Soak(Options options) : options_(std::move(options)) {}

  int run() {
    std::string whyNot;
    xvfb_ = testsupport::XvfbServer::start(options_.width, options_.height, &whyNot);
    if (!xvfb_) {
      std::fprintf(stderr, "no X server: %s\n", whyNot.c_str());
      return 1;
    }
    HostServices::Options hostOptions;
    hostOptions.display = xvfb_->display();
    // No sound server: the volume is not part of the churn.
    hostOptions.pulseServer = "unix:/nonexistent/velmoria-soak-pulse";
    host_ = std::make_shared<HostServices>(hostOptions);
    startController();

    for (int index = 0; index < options_.viewers; ++index) {
      Slot slot;
      slot.index = index;
      slot.byPair = index % 2 == 1;
      slot.queue = platform::DispatchQueue::create("soak.viewer");
      slots_.push_back(std::move(slot));
    }

    std::printf("%dx%d screen, %d viewers (%d by invitation, %d paired), %d cycles after %d of warm-up\n",
                options_.width, options_.height, options_.viewers, (options_.viewers + 1) / 2,
                options_.viewers / 2, options_.cycles, options_.warmupCycles);
    std::printf("malloc arenas: %s; extra x265 parameters: %s\n",
                options_.mallocArenas > 0 ? std::to_string(options_.mallocArenas).c_str() : "the program's",
                options_.x265.empty() ? "none" : options_.x265.c_str());
    std::fflush(stdout);

    bool passed = pairAll();
    for (int cycle = 0; passed && cycle < options_.warmupCycles; ++cycle) passed = runCycle(-1 - cycle);
    passed = passed && quiesce();
    const ProcessFigures start = settledFigures();
    std::printf("after warm-up: %s\n", start.describe().c_str());
    std::fflush(stdout);

    const auto began = std::chrono::steady_clock::now();
    const int every = std::max(1, options_.cycles / 10);
    int done = 0;
    for (int cycle = 0; passed && cycle < options_.cycles; ++cycle) {
      passed = runCycle(cycle);
      if (passed) ++done;
      if (passed && (cycle + 1) % every == 0 && cycle + 1 < options_.cycles) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("  cycle %d, %.0f s: %s\n", cycle + 1, seconds, ProcessFigures::now().describe().c_str());
        std::fflush(stdout);
      }
    }
    if (!passed) hostLog_->print();
    passed = quiesce() && passed;
    const ProcessFigures end = settledFigures();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("at the end (%d cycles in %.0f s): %s\n", done, seconds, end.describe().c_str());

    const std::size_t residentMargin = std::max<std::size_t>(
        residentMarginKilobytes,
        static_cast<std::size_t>(static_cast<double>(start.residentKilobytes) * residentMarginShare));
    const bool kept = end.descriptors <= start.descriptors + descriptorMargin &&
                      end.threads <= start.threads + threadMargin &&
                      end.residentKilobytes <= start.residentKilobytes + residentMargin;
    if (!kept) {
      std::printf("grew beyond the margins: descriptors +%zu, threads +%zu, resident +%zu kB\n",
                  descriptorMargin, threadMargin, residentMargin);
    }
    passed = passed && kept;
    std::printf(
        "summary: cycles=%d viewers=%d fds_start=%zu fds_end=%zu threads_start=%zu threads_end=%zu "
        "rss_start_kb=%zu rss_end_kb=%zu result=%s\n",
        done, options_.viewers, start.descriptors, end.descriptors, start.threads, end.threads,
        start.residentKilobytes, end.residentKilobytes, passed ? "pass" : "fail");
    std::fflush(stdout);

    stop();
    return passed ? 0 : 1;
  }

 private:
  void startController() {
    auto factories = MirrorHostController::Factories::of(host_);
    factories.addresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
    if (!options_.x265.empty()) {
      factories.makeSession = [make = factories.makeSession,
                               params = options_.x265](MirrorHostSession::Parameters parameters) {
        parameters.parts.makeEncoder =
            [params](const MirrorEncoderSettings& encoder) -> std::shared_ptr<MirrorHostEncoding> {
          MirrorEncoderOptions options;
          options.softwareParams = params;
          return std::make_shared<MirrorEncoder>(encoder, options);
        };
        return make(std::move(parameters));
      };
    }
    MirrorHostController::Services services;
    services.main = loop_;
    MirrorHostController::Options options;
    options.onLog = [log = hostLog_](const std::string& line) { log->add(line); };
    controller_ = MirrorHostController::create(std::move(factories), std::move(services), std::move(options));
    controller_->setIdentity({"Soak host", Bytes(16, 0x5a), 0});
    MirrorHostController::Callbacks callbacks;
    callbacks.onPaired = [this](const MirrorPairedDevice& device, const std::optional<std::string>&,
                                const MirrorHostController::PairedReply& reply) {
      devices_[device.id] = device;
      reply(true);
    };
    callbacks.onPairCancelled = [this](const Bytes& pair) { devices_.erase(pair); };
    callbacks.onUnpaired = [this](const Bytes& pair) { devices_.erase(pair); };
    controller_->setCallbacks(std::move(callbacks));
    controller_->setEnabled(true);
    runMain([&] { return controller_->pairListener() != nullptr; }, stepTimeout);
  }

  void stop() {
    for (auto& slot : slots_) {
      for (auto* link : {&slot.link, &slot.lingering}) {
        if (*link) (*link)->close();
        link->reset();
      }
    }
    if (controller_) {
      auto listener = controller_->pairListener();
      controller_->setEnabled(false);
      if (listener) {
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        listener->cancel([stopped] { *stopped = true; });
        runMain([&] { return stopped->load(); }, stepTimeout);
      }
      runMain([&] { return controller_->connections().empty(); }, stepTimeout);
      controller_.reset();
      loop_->runUntilIdle();
    }
    for (auto& slot : slots_) slot.queue->sync([] {});
    slots_.clear();
    host_.reset();
    xvfb_.reset();
  }

  // Runs the main loop until `done` holds; false when `timeout` passes first.
  bool runMain(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (loop_->runUntil(done, 20ms)) return true;
    }
    return done();
  }

  // From a viewer's thread: `work` on the main thread, its answer here.
  template <class Work>
  auto onMain(Work work) -> decltype(work()) {
    auto promise = std::make_shared<std::promise<decltype(work())>>();
    auto future = promise->get_future();
    loop_->post([promise, work = std::move(work)]() mutable { promise->set_value(work()); });
    return future.get();
  }

  // An invitation for `requestID`: its values with the bound port.
  std::optional<MirrorSessionValues> invite(const std::string& requestID, bool pairing) {
    auto answer = std::make_shared<std::promise<std::optional<MirrorSessionValues>>>();
    auto future = answer->get_future();
    loop_->post([this, requestID, pairing, answer] {
      controller_->start(requestID, pairing,
                         [answer](Result<MirrorSessionValues, MirrorHostController::StartError> result) {
                           answer->set_value(result ? std::optional(result.value()) : std::nullopt);
                         });
    });
    if (future.wait_for(stepTimeout) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  // Back through the pair listener.
  std::shared_ptr<MirrorChannel> dial(const Slot& slot) {
    const std::uint16_t port = onMain([this] { return controller_->identity().pairPort; });
    MirrorPairDial::Parameters parameters;
    parameters.pair = *slot.pair;
    parameters.endpoints = std::vector<MirrorEndpoint>{MirrorEndpoint::hostPort("127.0.0.1", port)};
    parameters.attempt = MirrorPairDial::newAttempt();
    parameters.name = "Soak viewer " + std::to_string(slot.index);
    parameters.queue = slot.queue;
    auto dialer = MirrorPairDial::create(std::move(parameters));
    auto outcome = std::make_shared<std::promise<std::shared_ptr<MirrorChannel>>>();
    auto future = outcome->get_future();
    dialer->start([outcome](MirrorPairDialOutcome result) {
      auto* connected = std::get_if<MirrorPairDialOutcome::Connected>(&result.value);
      outcome->set_value(connected ? connected->channel : nullptr);
    });
    if (future.wait_for(stepTimeout) != std::future_status::ready) {
      dialer->cancel();
      return nullptr;
    }
    return future.get();
  }

  // Every paired viewer pairs once, through an invitation that offers it.
  bool pairAll() {
    for (auto& slot : slots_) {
      if (!slot.byPair) continue;
      std::optional<std::string> failure;
      std::atomic<bool> finished{false};
      std::thread pairing([&] {
        failure = pair(slot);
        finished = true;
      });
      runMain([&] { return finished.load(); }, 4 * stepTimeout);
      pairing.join();
      if (failure) {
        std::fprintf(stderr, "viewer %d, pairing: %s\n", slot.index, failure->c_str());
        return false;
      }
    }
    return true;
  }

  std::optional<std::string> pair(Slot& slot) {
    const auto values = invite("pair-" + std::to_string(slot.index), true);
    if (!values) return "no invitation";
    MirrorIntroduction introduction;
    introduction.pairing = MirrorDeviceKind::mac;
    introduction.name = "Soak viewer " + std::to_string(slot.index);
    auto link = ChurnLink::adopt(MirrorChannel::create(*values, "127.0.0.1", slot.queue), introduction,
                                 {.start = true, .pairing = true});
    if (!link->waitFor([](const ChurnLink::State& s) { return s.pair.has_value() || s.ended; }, stepTimeout))
      return "no pair stored";
    slot.pair = link->snapshot().pair;
    link->close();
    if (!slot.pair) return "the connection ended while pairing";
    return std::nullopt;
  }

  // One cycle of every viewer at once; `cycle` below 0 is a warm-up cycle.
  bool runCycle(int cycle) {
    std::vector<std::optional<std::string>> failures(slots_.size());
    std::atomic<std::size_t> finished{0};
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < slots_.size(); ++index) {
      threads.emplace_back([&, index] {
        failures[index] = visit(slots_[index], cycle);
        ++finished;
      });
    }
    const bool inTime = runMain([&] { return finished.load() == slots_.size(); }, 4 * stepTimeout);
    if (!inTime) {
      std::fprintf(stderr, "cycle %d: the viewers did not finish in time\n", cycle);
      // The viewers' own waits end within their timeouts.
      runMain([&] { return finished.load() == slots_.size(); }, 8 * stepTimeout);
    }
    for (auto& thread : threads) thread.join();
    bool passed = inTime;
    for (std::size_t index = 0; index < failures.size(); ++index) {
      if (!failures[index]) continue;
      std::fprintf(stderr, "cycle %d, viewer %zu (%s, %s): %s\n", cycle, index,
                   slots_[index].byPair ? "paired" : "invited", nameOf(slots_[index].endingIn(cycle)),
                   failures[index]->c_str());
      passed = false;
    }
    return passed && endCycle(cycle);
  }

  // One viewer's cycle, on a thread of its own; what went wrong, if anything.
  std::optional<std::string> visit(Slot& slot, int cycle) {
    const std::string name = "Soak viewer " + std::to_string(slot.index);
    if (slot.byPair) {
      auto channel = dial(slot);
      if (!channel) return "the pair dial failed";
      slot.link = ChurnLink::adopt(channel, std::nullopt, {.start = false});
      // The silent connection it left last time goes as this one takes its seat.
      if (slot.lingering) {
        if (!slot.lingering->waitFor([](const ChurnLink::State& s) { return s.ended; }, stepTimeout))
          return "its silent connection was not replaced";
        slot.lingering.reset();
      }
    } else {
      const auto values = invite(slot.requestID(), false);
      if (!values) return "no invitation";
      MirrorIntroduction introduction;
      introduction.name = name;
      introduction.display = 0;
      slot.link = ChurnLink::adopt(MirrorChannel::create(*values, "127.0.0.1", slot.queue), introduction,
                                   {.start = true});
    }
    ChurnLink& link = *slot.link;
    const auto failed = [&link](const std::string& what) {
      return what + " (" + link.snapshot().describe() + ")";
    };
    if (!link.waitFor([](const ChurnLink::State& s) { return s.frames >= 1 || s.ended; }, stepTimeout) ||
        link.snapshot().ended)
      return failed("no frame arrived");

    const std::size_t granted = link.snapshot().controlGranted;
    link.send(MirrorMessage::takeControl());
    if (!link.waitFor([&](const ChurnLink::State& s) { return s.controls || s.controlGranted > granted; },
                      stepTimeout))
      return failed("control was never given");

    const double at = 0.1 + 0.08 * slot.index;
    for (int step = 0; step < 5; ++step)
      link.send(MirrorMessage::input(MirrorInputEvent::pointer(at + 0.01 * step, 0.5 - 0.02 * step)));
    link.send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, true, at, 0.4)));
    link.send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, false, at, 0.4)));
    link.send(MirrorMessage::input(MirrorInputEvent::scroll(0, 0.05, MirrorScrollPhase::began)));
    link.send(MirrorMessage::input(MirrorInputEvent::scroll(0, 0.05, MirrorScrollPhase::changed)));
    link.send(MirrorMessage::input(MirrorInputEvent::scroll(0, 0, MirrorScrollPhase::ended)));
    link.send(MirrorMessage::input(MirrorInputEvent::key(56, true)));  // Shift
    link.send(MirrorMessage::input(MirrorInputEvent::key(0, true)));   // A
    link.send(MirrorMessage::input(MirrorInputEvent::key(0, false)));
    link.send(MirrorMessage::input(MirrorInputEvent::key(56, false)));
    link.send(MirrorMessage::input(MirrorInputEvent::text("soak")));

    const std::uint32_t id = ++slot.clipboardOperations;
    const std::string text = name + " in cycle " + std::to_string(cycle);
    link.send(MirrorMessage::clipboard(MirrorClipboardMessage::put(
        id, MirrorClipboardChunk{MirrorClipboardFormat::text, static_cast<std::uint32_t>(text.size()), 0,
                                 Bytes(text.begin(), text.end())})));
    if (!link.waitFor([&](const ChurnLink::State& s) { return s.clipboardAnswers.count(id) != 0 || s.ended; },
                      stepTimeout) ||
        link.snapshot().ended)
      return failed("the clipboard text was not answered");

    switch (slot.endingIn(cycle)) {
      case Ending::clean:
        link.close();
        if (!link.waitFor([](const ChurnLink::State& s) { return s.ended; }, stepTimeout))
          return failed("the connection did not close");
        slot.link.reset();
        break;
      case Ending::abrupt:
        link.send(MirrorMessage::input(MirrorInputEvent::key(0, true)));
        link.send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, true, at, 0.4)));
        link.sendBytes(Bytes{0, 0, 0, 100, 4, 1});  // the start of a frame that never ends
        link.close();
        slot.link.reset();
        break;
      case Ending::silent:
        link.goSilent();
        slot.lingering = std::move(slot.link);
        break;
    }
    return std::nullopt;
  }

  // The host's user cuts off the invited viewers that went silent; the host
  // then keeps only the seats of the paired viewers that went silent.
  bool endCycle(int cycle) {
    std::set<std::string> silentRequests;
    std::size_t silentPaired = 0;
    for (const auto& slot : slots_) {
      if (slot.endingIn(cycle) != Ending::silent) continue;
      if (slot.byPair)
        ++silentPaired;
      else
        silentRequests.insert(slot.requestID());
    }
    std::vector<int> cut;
    for (const auto& connection : controller_->connections()) {
      if (connection.requestID && silentRequests.count(*connection.requestID) != 0)
        cut.push_back(connection.id);
    }
    controller_->disconnect(cut, {});
    const bool settled = runMain(
        [&] {
          const auto& connections = controller_->connections();
          return connections.size() == silentPaired &&
                 std::all_of(connections.begin(), connections.end(),
                             [](const auto& c) { return c.pair.has_value(); });
        },
        stepTimeout);
    if (!settled) {
      std::fprintf(stderr, "cycle %d: the host kept %zu seats, %zu expected\n", cycle,
                   controller_->connections().size(), silentPaired);
      return false;
    }
    return dropEndedLinks(false);
  }

  // Forgets the silent connections the host has closed; with `all`, waits
  // for every one of them.
  bool dropEndedLinks(bool all) {
    for (auto& slot : slots_) {
      if (!slot.lingering || (slot.byPair && !all)) continue;
      std::atomic<bool> ended{false};
      std::thread waiter([&] {
        ended = slot.lingering->waitFor([](const ChurnLink::State& s) { return s.ended; }, stepTimeout);
      });
      runMain([&] { return ended.load(); }, stepTimeout + 1s);
      waiter.join();
      if (!ended) {
        std::fprintf(stderr, "viewer %d: its silent connection was never closed\n", slot.index);
        return false;
      }
      slot.lingering.reset();
    }
    return true;
  }

  // Every seat closed and every viewer's connection gone.
  bool quiesce() {
    std::vector<int> all;
    for (const auto& connection : controller_->connections()) all.push_back(connection.id);
    controller_->disconnect(all, {});
    if (!runMain([&] { return controller_->connections().empty(); }, stepTimeout)) {
      std::fprintf(stderr, "the host kept %zu seats\n", controller_->connections().size());
      return false;
    }
    return dropEndedLinks(true);
  }

  // The figures once they have held still for a second (sessions wind down
  // on their own queues), or after 30 s: what the process holds as it is,
  // the allocator's reserve included.
  ProcessFigures settledFigures() {
    ProcessFigures last = ProcessFigures::now();
    int still = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (still < 5 && std::chrono::steady_clock::now() < deadline) {
      loop_->runUntil([] { return false; }, 200ms);
      ProcessFigures now = ProcessFigures::now();
      const bool same = now.descriptors == last.descriptors && now.threads == last.threads;
      still = same ? still + 1 : 0;
      last = now;
    }
    return last;
  }

  // The host's last log lines, shown when something fails. Any thread.
  class HostLog {
   public:
    void add(const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      if (lines_.size() > 200) lines_.pop_front();
    }
    void print() const {
      std::lock_guard lock(mutex_);
      std::fprintf(stderr, "the host's last %zu log lines:\n", lines_.size());
      for (const auto& line : lines_) std::fprintf(stderr, "  %s\n", line.c_str());
    }

   private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
  };

  const Options options_;
  const std::shared_ptr<HostLog> hostLog_ = std::make_shared<HostLog>();
  const std::shared_ptr<platform::TestMainLoop> loop_ = std::make_shared<platform::TestMainLoop>();
  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  std::shared_ptr<HostServices> host_;
  std::shared_ptr<MirrorHostController> controller_;
  std::map<Bytes, MirrorPairedDevice> devices_;
  std::vector<Slot> slots_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  // As the program: its cap, unless asked for another.
  platform::limitMallocArenas(options.mallocArenas > 0 ? options.mallocArenas : platform::kMallocArenas);
  // Every viewer's coming and going is logged at the info level.
  setenv("VELMORIA_LOG", "warning", 0);
  try {
    return Soak(options).run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    std::printf("summary: cycles=0 viewers=%d result=fail\n", options.viewers);
    return 1;
  }
}
