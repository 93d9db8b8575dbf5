// The cost of one pointer move through a host session: a private Xvfb with
// two RandR monitors, a real host session (capture, software encoder, TLS
// listener, the XTest poster of the host's services) and, in this process,
// a viewer made of the protocol library's channel. Once the first picture
// has arrived the viewer stops acknowledging (so the encoder rests) and
// sends rounds of pointer moves as fast as its channel writes them; a round
// ends when the session has posted its last move. Prints microseconds per
// move for each round and their median.
//
//   HostPointerBench [--moves N] [--rounds R] [--size WxH]
//
// The last line is a summary for scripts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

using namespace velmoria;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int moves = 10'000;
  int rounds = 5;
  int width = 1920;
  int height = 1080;
};

[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--moves N] [--rounds R] [--size WxH]\n", program);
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
    if (arg == "--moves") {
      options.moves = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--rounds") {
      options.rounds = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--size") {
      if (std::sscanf(next().c_str(), "%dx%d", &options.width, &options.height) != 2 || options.width < 64 ||
          options.height < 64)
        usage(argv[0]);
    } else {
      usage(argv[0]);
    }
  }
  return options;
}

// The session's input sink: the host's poster, with a count of the pointer
// moves it posted and a wake-up for whoever waits for a number of them.
class CountingSink final : public MirrorEventSink {
 public:
  explicit CountingSink(std::shared_ptr<MirrorEventSink> poster) : poster_(std::move(poster)) {}

  void post(const std::vector<MirrorMacEvent>& events) override {
    poster_->post(events);
    std::size_t moves = 0;
    for (const auto& event : events) {
      const auto* mouse = std::get_if<MirrorMacEvent::Mouse>(&event.value);
      moves += mouse && mouse->action == MirrorMouseAction::moved;
    }
    if (moves == 0) return;
    {
      std::lock_guard lock(mutex_);
      moved_ += moves;
    }
    changed_.notify_all();
  }
  MirrorVolumeSupport volumeSupport() override { return poster_->volumeSupport(); }
  std::optional<MirrorVolumeState> volumeState() override { return poster_->volumeState(); }
  bool apply(MirrorVolumeAction action) override { return poster_->apply(action); }

  std::size_t moved() const {
    std::lock_guard lock(mutex_);
    return moved_;
  }
  bool waitForMoves(std::size_t count, std::chrono::seconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return moved_ >= count; });
  }

 private:
  const std::shared_ptr<MirrorEventSink> poster_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t moved_ = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run(const Options& options) {
  std::string whyNot;
  auto xvfb = testsupport::XvfbServer::start(options.width, options.height, &whyNot);
  if (!xvfb) {
    std::fprintf(stderr, "no X server: %s\n", whyNot.c_str());
    return 1;
  }
  const int half = options.width / 2;
  const std::string height = std::to_string(options.height);
  const std::string left =
      "xrandr --setmonitor LEFT " + std::to_string(half) + "/1x" + height + "/1+0+0 screen";
  const std::string right = "xrandr --setmonitor RIGHT " + std::to_string(options.width - half) + "/1x" +
                            height + "/1+" + std::to_string(half) + "+0 none";
  if (xvfb->run(left + " >/dev/null") != 0 || xvfb->run(right + " >/dev/null") != 0) {
    std::fprintf(stderr, "the monitors could not be made\n");
    return 1;
  }

  HostServices::Options hostOptions;
  hostOptions.display = xvfb->display();
  hostOptions.pulseServer = "unix:/nonexistent/velmoria-bench-pulse";
  HostServices host(hostOptions);
  auto sink = std::make_shared<CountingSink>(host.makeEventPoster());
  MirrorHostSession::Parameters parameters;
  parameters.values = MirrorSessionValues::make(0, {"127.0.0.1"}, std::string("bench"));
  parameters.input = sink;
  parameters.services = MirrorHostSession::Services::of(host);
  parameters.parts.makeEncoder =
      [](const MirrorEncoderSettings& settings) -> std::shared_ptr<MirrorHostEncoding> {
    MirrorEncoder::Options encoderOptions;
    encoderOptions.allowHardware = false;
    return std::make_shared<MirrorEncoder>(settings, encoderOptions);
  };
  auto session = MirrorHostSession::create(std::move(parameters));
  std::promise<std::optional<MirrorSessionValues>> started;
  session->start(MirrorCaptureSource::mainDisplay(),
                 [&](Result<MirrorSessionValues, MirrorHostStartError> result) {
                   started.set_value(result ? std::optional(result.value()) : std::nullopt);
                 });
  const auto values = started.get_future().get();
  if (!values) {
    std::fprintf(stderr, "the session did not start\n");
    return 1;
  }

  // The viewer: introduces itself and waits for the first picture, which it
  // does not acknowledge.
  auto queue = platform::DispatchQueue::create("bench.viewer");
  auto channel = MirrorChannel::create(*values, "127.0.0.1", queue);
  std::promise<void> firstFrame;
  std::atomic<bool> seen{false};
  channel->onState = [&](const platform::NetConnectionState& state) {
    if (state.isReady()) channel->send(MirrorMessage::introduction({}));
  };
  channel->onMessage = [&](const MirrorMessage& message) {
    if (std::holds_alternative<MirrorMessage::Video>(message.value) && !seen.exchange(true))
      firstFrame.set_value();
  };
  queue->async([channel] { channel->start(); });
  if (firstFrame.get_future().wait_for(30s) != std::future_status::ready) {
    std::fprintf(stderr, "no picture arrived\n");
    return 1;
  }

  std::printf("%dx%d screen as two monitors, %d moves per round\n", options.width, options.height,
              options.moves);
  std::vector<double> perMove;
  for (int round = 0; round < options.rounds; ++round) {
    const std::size_t before = sink->moved();
    const auto from = Clock::now();
    for (int move = 0; move < options.moves; ++move) {
      const double t = static_cast<double>(move) / options.moves;
      channel->send(MirrorMessage::input(MirrorInputEvent::pointer(0.1 + 0.8 * t, 0.9 - 0.8 * t)));
    }
    if (!sink->waitForMoves(before + static_cast<std::size_t>(options.moves), 120s)) {
      std::fprintf(stderr, "round %d: only %zu of %d moves were posted\n", round, sink->moved() - before,
                   options.moves);
      return 1;
    }
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - from).count();
    perMove.push_back(micros / options.moves);
    std::printf("  round %d: %.1f us per move\n", round + 1, perMove.back());
  }
  std::printf("summary: moves=%d rounds=%d us_per_move_median=%.1f\n", options.moves, options.rounds,
              median(perMove));
  std::fflush(stdout);

  queue->sync([&] { channel->cancel(); });
  if (auto cleanup = session->stopSync()) cleanup->wait(10s);
  session.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
}
