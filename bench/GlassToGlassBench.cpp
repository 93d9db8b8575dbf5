// The whole road of a frame, from a paint on the host's screen to the
// picture a viewer's window paints: a private Xvfb per screen size, a moving
// picture painted by a child process that stamps every frame with a counter
// (a bar code in the top-left corner) and reports when it painted it, a real
// host session (capture, conversion, encoder, TLS listener) and, in this
// process, a viewer made of the protocol library's channel, the viewer's
// decoder component (which decodes on a queue of its own and has each frame
// acknowledged once it is done with it, as the viewer session does) and the
// window's Qt picture sink, which converts each picture to the window's
// pixel format as the window paints it; here it is painted into an image
// like the window's backing store as soon as the sink says one waits, and
// the counter is read back from the painted pixels. Prints pictures painted
// per second, glass-to-glass latency (paint on the host's screen to the
// painted picture) with the same to the decoded picture beside it, bytes
// per second on the wire, CPU cores of the host side and of the viewer side,
// the time of each stage of the road, the most frames that waited for the
// viewer's decoder, and the host's CPU on a still screen.
//
//   GlassToGlassBench [--size WxH]... [--scene full|window]... [--seconds S] [--warmup S]
//                     [--still-seconds S] [--paint-rate HZ] [--x265 PARAMS] [--decoder-threads N]
//                     [--hog N] [--no-hardware]
//
// Without --size: 1920x1080 and 3072x1920; without --scene: both scenes.
// --x265 adds parameters to the software encoder's; --decoder-threads sets
// the viewer's decoder (0, the default: its own choice); --hog N starts N
// busy processes for the whole run. The last line of each run is a summary
// for scripts.
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "CpuHog.h"
#include "FrameCounterCode.h"
#include "KeepAffinity.h"
#include "MovingPicture.h"
#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaMirrorHost/Desktop/MirrorX11Desktop.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaMirrorHost/Listener/NetworkHostListener.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorViewer/Decoding/MirrorViewerDecoder.h"
#include "VelmoriaMirrorViewer/Qt/MirrorQtPresentationSink.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/ProcessMemory.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

extern char** environ;

using namespace velmoria;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::vector<std::pair<int, int>> sizes;
  std::vector<bool> windowScenes;
  double seconds = 10;
  double warmup = 2;
  double stillSeconds = 5;
  double paintRate = 60;
  std::string x265;
  int decoderThreads = 0;
  int hog = 0;
  bool allowHardware = true;
  // The painter child.
  bool paintOnly = false;
  int counterFd = -1;
};

[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--size WxH]... [--scene full|window]... [--seconds S] [--warmup S]\n"
               "          [--still-seconds S] [--paint-rate HZ] [--x265 PARAMS] [--decoder-threads N]\n"
               "          [--hog N] [--no-hardware]\n",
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
    const auto scene = [&] {
      const std::string name = next();
      if (name != "full" && name != "window") usage(argv[0]);
      return name == "window";
    };
    if (arg == "--size") {
      int width = 0, height = 0;
      if (std::sscanf(next().c_str(), "%dx%d", &width, &height) != 2 || width < 64 || height < 64)
        usage(argv[0]);
      options.sizes.emplace_back(width, height);
    } else if (arg == "--scene") {
      options.windowScenes.push_back(scene());
    } else if (arg == "--seconds") {
      options.seconds = std::max(1.0, std::atof(next().c_str()));
    } else if (arg == "--warmup") {
      options.warmup = std::max(0.0, std::atof(next().c_str()));
    } else if (arg == "--still-seconds") {
      options.stillSeconds = std::max(1.0, std::atof(next().c_str()));
    } else if (arg == "--paint-rate") {
      options.paintRate = std::max(1.0, std::atof(next().c_str()));
    } else if (arg == "--x265") {
      options.x265 = next();
    } else if (arg == "--decoder-threads") {
      options.decoderThreads = std::max(0, std::atoi(next().c_str()));
    } else if (arg == "--hog") {
      options.hog = std::max(0, std::atoi(next().c_str()));
    } else if (arg == "--no-hardware") {
      options.allowHardware = false;
    } else if (arg == "--paint") {
      options.paintOnly = true;
      options.windowScenes = {scene()};
    } else if (arg == "--counter-fd") {
      options.counterFd = std::atoi(next().c_str());
    } else {
      usage(argv[0]);
    }
  }
  if (options.sizes.empty()) options.sizes = {{1920, 1080}, {3072, 1920}};
  if (options.windowScenes.empty()) options.windowScenes = {false, true};
  return options;
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(samples.size() - 1)));
  return samples[std::min(index, samples.size() - 1)];
}

// The painter: the moving picture, the counter's code above it, and for
// every frame the time it was on the screen, written to `fd`.
int paint(const Options& options) {
  bench::MovingPicture picture(options.windowScenes.front());
  xcb_connection_t* connection = picture.connection();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t strip = xcb_generate_id(connection);
  const std::uint32_t values[] = {0, 1};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, strip, screen->root, 0, 0,
                    bench::FrameCounterCode::width, bench::FrameCounterCode::height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(connection, strip);
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, strip, 0, nullptr);

  const auto start = Clock::now();
  const auto interval = std::chrono::duration<double>(1.0 / options.paintRate);
  for (std::uint32_t frame = 0;; ++frame) {
    const auto at = start + std::chrono::duration_cast<Clock::duration>(interval * frame);
    std::this_thread::sleep_until(at);
    // The picture and its counter reach the screen in one step: a grab
    // between the two would take the new picture under the old counter, and
    // the picture would count as shown only with the next grab.
    xcb_grab_server(connection);
    picture.paint(static_cast<int>(frame));
    bench::FrameCounterCode::draw(connection, {.window = strip, .gc = gc}, frame & 0xffff);
    xcb_ungrab_server(connection);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    const std::int64_t stamp[2] = {
        static_cast<std::int64_t>(frame & 0xffff),
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count()};
    if (write(options.counterFd, stamp, sizeof stamp) != static_cast<ssize_t>(sizeof stamp)) break;
  }
  return 0;
}

// The painter child and the paint times it reports, by counter.
class Painter {
 public:
  Painter(bool windowScene, double rate) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const std::string fd = std::to_string(fds[1]);
    const std::string rateText = std::to_string(rate);
    std::vector<std::string> args{
        "/proc/self/exe", "--paint", windowScene ? "window" : "full", "--paint-rate", rateText,
        "--counter-fd",   fd};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int spawned = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) throw std::runtime_error("cannot start the painter");
    reader_ = std::thread([this, fd = fds[0]] {
      pthread_setname_np(pthread_self(), "g2g.painter");
      std::int64_t stamp[2];
      while (read(fd, stamp, sizeof stamp) == static_cast<ssize_t>(sizeof stamp)) {
        std::lock_guard lock(mutex_);
        painted_[static_cast<std::uint32_t>(stamp[0])] =
            Clock::time_point(std::chrono::nanoseconds(stamp[1]));
      }
      close(fd);
    });
  }
  ~Painter() { stop(); }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
  }

  std::optional<Clock::time_point> paintedAt(std::uint32_t counter) const {
    std::lock_guard lock(mutex_);
    const auto found = painted_.find(counter);
    if (found == painted_.end()) return std::nullopt;
    return found->second;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Clock::time_point> painted_;
};

// What the host side did with each frame, in order.
struct Road {
  struct Encoded {
    Clock::time_point grabbed;
    Clock::duration grab{}, convert{};
    Clock::time_point submitted, encoded;
    std::optional<std::uint32_t> counter;  // read from the captured frame
  };
  struct Sent {
    Clock::time_point called, written;
  };

  std::mutex mutex;
  std::vector<Encoded> encoded;  // frames the encoder delivered
  std::vector<Sent> sent;        // video messages, in the same order
  std::size_t wireBytes = 0;     // every frame the host sent
  std::size_t stillVideos = 0;   // video messages while counting a still screen
  bool countingStill = false;
};

// The host's encoder, timed; it reads each frame's counter.
class TimedEncoder : public MirrorHostEncoding {
 public:
  TimedEncoder(std::shared_ptr<MirrorHostEncoding> encoder, std::shared_ptr<Road> road, int screenWidth)
      : encoder_(std::move(encoder)), road_(std::move(road)), screenWidth_(screenWidth) {}

  void encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
              Handler handler) override {
    const platform::CaptureInfo info = buffer->captureInfo();
    const auto counter =
        bench::FrameCounterCode::read(buffer->plane(0), {.stride = static_cast<int>(buffer->stride(0)),
                                                         .pictureWidth = buffer->width(),
                                                         .screenWidth = screenWidth_});
    const auto submitted = Clock::now();
    encoder_->encode(std::move(buffer), time, forceKeyFrame,
                     [road = road_, info, submitted, counter,
                      handler = std::move(handler)](std::optional<MirrorEncodedFrame> frame) {
                       if (frame) {
                         std::lock_guard lock(road->mutex);
                         road->encoded.push_back({info.grabbed, info.grabDuration, info.convertDuration,
                                                  submitted, Clock::now(), counter});
                       }
                       handler(std::move(frame));
                     });
  }

 private:
  const std::shared_ptr<MirrorHostEncoding> encoder_;
  const std::shared_ptr<Road> road_;
  const int screenWidth_;
};

// The host's channel, timed.
class TimedChannel : public MirrorHostChannel {
 public:
  TimedChannel(std::shared_ptr<MirrorHostChannel> channel, std::shared_ptr<Road> road)
      : channel_(std::move(channel)), road_(std::move(road)) {}

  std::string endpointDescription() const override { return channel_->endpointDescription(); }
  void setMessageHandler(MessageHandler handler) override { channel_->setMessageHandler(std::move(handler)); }
  void setStateHandler(StateHandler handler) override { channel_->setStateHandler(std::move(handler)); }
  void start() override { channel_->start(); }
  void cancel() override { channel_->cancel(); }
  std::optional<Bytes> channelBinding() const override { return channel_->channelBinding(); }

  void send(const MirrorMessage& message, SendCompletion completion) override {
    const bool video = std::holds_alternative<MirrorMessage::Video>(message.value);
    std::size_t index = 0;
    {
      std::lock_guard lock(road_->mutex);
      road_->wireBytes += MirrorWire::encode(message).size();
      if (video) {
        index = road_->sent.size();
        road_->sent.push_back({Clock::now(), {}});
        if (road_->countingStill) ++road_->stillVideos;
      }
    }
    if (!video) return channel_->send(message, std::move(completion));
    channel_->send(message, [road = road_, index, completion = std::move(completion)](auto result) {
      {
        std::lock_guard lock(road->mutex);
        road->sent[index].written = Clock::now();
      }
      if (completion) completion(std::move(result));
    });
  }

 private:
  const std::shared_ptr<MirrorHostChannel> channel_;
  const std::shared_ptr<Road> road_;
};

class TimedListener : public MirrorHostListening {
 public:
  TimedListener(std::shared_ptr<MirrorHostListening> listener, std::shared_ptr<Road> road)
      : listener_(std::move(listener)), road_(std::move(road)) {}

  std::optional<std::uint16_t> port() const override { return listener_->port(); }
  void setChannelHandler(ChannelHandler handler) override {
    if (!handler) return listener_->setChannelHandler(nullptr);
    listener_->setChannelHandler([road = road_, handler](std::shared_ptr<MirrorHostChannel> channel) {
      handler(std::make_shared<TimedChannel>(std::move(channel), road));
    });
  }
  void setStateHandler(StateHandler handler) override { listener_->setStateHandler(std::move(handler)); }
  void start(std::shared_ptr<platform::DispatchQueue> queue) override { listener_->start(std::move(queue)); }
  void cancel() override { listener_->cancel(); }

 private:
  const std::shared_ptr<MirrorHostListening> listener_;
  const std::shared_ptr<Road> road_;
};

// The window's picture sink, noting each decoded picture it is handed (with
// the counter read from it) on the viewer's queue.
class TimedSink : public MirrorPresentationSink {
 public:
  TimedSink(std::shared_ptr<MirrorQtPresentationSink> sink, int screenWidth)
      : sink_(std::move(sink)), screenWidth_(screenWidth) {}

  Enqueued enqueueImmediately(const platform::DecodedPicture& picture) override {
    handed_ = {Clock::now(), bench::FrameCounterCode::read(picture.planes[0], {.stride = picture.strides[0],
                                                                               .pictureWidth = picture.width,
                                                                               .screenWidth = screenWidth_})};
    return sink_->enqueueImmediately(picture);
  }
  void flush() override { sink_->flush(); }
  MirrorPresentationReadiness& readiness() override { return sink_->readiness(); }

  // The picture handed over since the last call, if any (viewer's queue).
  std::optional<std::pair<Clock::time_point, std::optional<std::uint32_t>>> takeHanded() {
    return std::exchange(handed_, std::nullopt);
  }

 private:
  const std::shared_ptr<MirrorQtPresentationSink> sink_;
  const int screenWidth_;
  std::optional<std::pair<Clock::time_point, std::optional<std::uint32_t>>> handed_;
};

// The viewer: its channel, the viewer's decoder component (each frame
// acknowledged once the decoder is done with it) and the window's picture
// sink, painted on the main thread into an image of the window's format.
class Viewer : public std::enable_shared_from_this<Viewer> {
 public:
  // One per video message, in the order they came; `decoded` is unset for
  // one that did not decode.
  struct Frame {
    Clock::time_point received;
    std::optional<Clock::time_point> decoded;
    std::optional<std::uint32_t> counter;
  };
  // One per painted picture.
  struct Painted {
    Clock::time_point at;
    std::uint32_t counter;
  };

  // The host's screen width, which the counter's code is read against, and
  // the decoder's threads.
  struct Setup {
    int screenWidth = 0;
    int decoderThreads = 0;
  };

  static std::shared_ptr<Viewer> connect(const MirrorSessionValues& values, Setup setup) {
    auto viewer = std::shared_ptr<Viewer>(new Viewer(setup));
    viewer->channel_ = MirrorChannel::create(values, "127.0.0.1", viewer->queue_);
    std::weak_ptr<Viewer> weak = viewer;
    viewer->channel_->onState = [weak](const platform::NetConnectionState& state) {
      auto self = weak.lock();
      if (!self || !state.isReady()) return;
      MirrorIntroduction introduction;
      introduction.name = "bench viewer";
      self->channel_->send(MirrorMessage::introduction(introduction));
    };
    viewer->channel_->onMessage = [weak](MirrorMessage message) {
      if (auto self = weak.lock()) self->received(std::move(message));
    };
    viewer->decoder_->onFrameFinished = [weak] {
      if (auto self = weak.lock()) self->finished();
    };
    viewer->window_->setPictureWaiting([weak] {
      if (auto self = weak.lock()) self->paint();
    });
    viewer->queue_->async([channel = viewer->channel_] { channel->start(); });
    return viewer;
  }
  ~Viewer() { close(); }

  void close() {
    queue_->sync([&] {
      if (channel_) channel_->cancel();
      decoder_->onFrameFinished = nullptr;
      decoder_->invalidate();
    });
  }
  std::vector<Frame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Main thread.
  const std::vector<Painted>& painted() const { return painted_; }
  std::pair<int, int> pictureSize() const { return {image_.width(), image_.height()}; }
  int mostWaiting() const {
    std::lock_guard lock(mutex_);
    return mostWaiting_;
  }

 private:
  explicit Viewer(Setup setup)
      : screenWidth_(setup.screenWidth),
        queue_(platform::DispatchQueue::create("g2g.viewer")),
        window_(MirrorQtPresentationSink::create()),
        sink_(std::make_shared<TimedSink>(window_, setup.screenWidth)) {
    MirrorViewerDecoder::Options options;
    options.decoder.threads = setup.decoderThreads;
    options.decodeQueue = platform::DispatchQueue::create("g2g.viewer.decode");
    decoder_ = MirrorViewerDecoder::create(queue_, sink_, options);
  }

  // The viewer's queue.
  void received(MirrorMessage message) {
    auto* video = std::get_if<MirrorMessage::Video>(&message.value);
    if (!video) return;
    {
      std::lock_guard lock(mutex_);
      frames_.push_back({Clock::now(), std::nullopt, std::nullopt});
      mostWaiting_ = std::max(mostWaiting_, static_cast<int>(frames_.size() - finished_));
    }
    decoder_->decode(std::move(video->frame));
  }

  // The decoder is done with the oldest frame it was given: acknowledged,
  // as the viewer session does.
  void finished() {
    const auto handed = sink_->takeHanded();
    {
      std::lock_guard lock(mutex_);
      if (finished_ < frames_.size() && handed) {
        frames_[finished_].decoded = handed->first;
        frames_[finished_].counter = handed->second;
      }
      ++finished_;
    }
    channel_->send(MirrorMessage::frameAck());
  }

  // Main thread: the window paints the newest picture.
  void paint() {
    const QSize size = window_->pictureSize();
    if (size.isEmpty()) return;
    if (image_.size() != size) image_ = QImage(size, QImage::Format_RGB32);
    QPainter painter(&image_);
    if (!window_->paint(painter, QRectF(QPointF(0, 0), QSizeF(size)))) return;
    painter.end();
    const auto at = Clock::now();
    if (auto counter = bench::FrameCounterCode::readPixels(image_.constBits(),
                                                           {.stride = static_cast<int>(image_.bytesPerLine()),
                                                            .pictureWidth = image_.width(),
                                                            .screenWidth = screenWidth_})) {
      painted_.push_back({at, *counter});
    }
  }

  const int screenWidth_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<MirrorQtPresentationSink> window_;
  const std::shared_ptr<TimedSink> sink_;
  std::shared_ptr<MirrorViewerDecoder> decoder_;  // on the queue
  std::shared_ptr<MirrorChannel> channel_;
  mutable std::mutex mutex_;
  std::vector<Frame> frames_;
  std::size_t finished_ = 0;
  int mostWaiting_ = 0;
  // Main thread.
  QImage image_;
  std::vector<Painted> painted_;
};

// Runs the main thread's event loop (the window's painting) for `duration`.
void runEventsFor(std::chrono::duration<double> duration) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(duration), &loop,
                     &QEventLoop::quit);
  loop.exec();
}

// CPU seconds of this process's threads, split by name: the viewer's are
// named after its queues ("g2g.viewer", its decoder's "g2g.viewer.decode"),
// and the main thread paints its window, with the conversion threads it
// starts, which carry its name; the host's are every other one, but the
// benchmark's own ("g2g.painter", "bench.affinity").
struct CpuSplit {
  double host = 0;
  double viewer = 0;
};

std::string threadName(const std::string& folder) {
  std::ifstream file(folder + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

CpuSplit threadCpu() {
  CpuSplit split;
  const std::string mainName = threadName("/proc/self/task/" + std::to_string(getpid()));
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return split;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    // The first field: nanoseconds the thread ran.
    std::ifstream schedstat(folder + "/schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    const std::string name = threadName(folder);
    const double seconds = nanoseconds / 1e9;
    if (name.rfind("g2g.viewer", 0) == 0 || name == mainName) {
      split.viewer += seconds;
    } else if (name != "g2g.painter" && name.rfind("bench.", 0) != 0) {
      split.host += seconds;
    }
  }
  closedir(tasks);
  return split;
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string text;
  std::getline(file, text);
  return text;
}

int runOnce(const Options& options, int width, int height, bool windowScene) {
  std::string whyNot;
  auto xvfb = testsupport::XvfbServer::start(width, height, &whyNot);
  if (!xvfb) {
    std::fprintf(stderr, "no X server: %s\n", whyNot.c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb->display().c_str(), 1);
  auto x = platform::XConnectionService::create(xvfb->display());

  MirrorEncoder::Options encoderOptions;
  encoderOptions.allowHardware = options.allowHardware;
  encoderOptions.softwareParams = options.x265;
  const auto choice = MirrorEncoder::choose({640, 360, 60, 20'000'000, true}, encoderOptions);

  auto road = std::make_shared<Road>();
  // The session's log line naming the capture; written on the session's queue.
  struct CaptureLine {
    std::mutex mutex;
    std::string line;
  };
  const auto captureLine = std::make_shared<CaptureLine>();
  MirrorHostSession::Parameters parameters;
  parameters.values = MirrorSessionValues::make(0, {"127.0.0.1"}, std::string("bench"));
  parameters.services.desktop =
      std::make_shared<MirrorX11Desktop>(MirrorX11Desktop::Services{x, nullptr, nullptr});
  parameters.services.encoderLongEdge = choice.maxLongEdge();
  parameters.callbacks.onLog = [captureLine](const std::string& line) {
    std::lock_guard lock(captureLine->mutex);
    if (line.rfind("Capture ", 0) == 0) captureLine->line = line;
    if (line.rfind("Capture failed", 0) == 0 || line.rfind("Encoder failed", 0) == 0) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  };
  parameters.parts.makeEncoder =
      [encoderOptions, road,
       width](const MirrorEncoderSettings& settings) -> std::shared_ptr<MirrorHostEncoding> {
    return std::make_shared<TimedEncoder>(std::make_shared<MirrorEncoder>(settings, encoderOptions), road,
                                          width);
  };
  parameters.parts.makeListener =
      [road](const MirrorSessionValues& values) -> std::shared_ptr<MirrorHostListening> {
    return std::make_shared<TimedListener>(NetworkHostListener::create(values), road);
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

  auto painter = std::make_unique<Painter>(windowScene, options.paintRate);
  auto viewer = Viewer::connect(*values, {.screenWidth = width, .decoderThreads = options.decoderThreads});
  runEventsFor(std::chrono::duration<double>(options.warmup));

  const CpuSplit cpuBefore = threadCpu();
  std::size_t bytesBefore;
  {
    std::lock_guard lock(road->mutex);
    bytesBefore = road->wireBytes;
  }
  const auto from = Clock::now();
  runEventsFor(std::chrono::duration<double>(options.seconds));
  const auto until = Clock::now();
  const CpuSplit cpuAfter = threadCpu();
  std::size_t bytesAfter;
  {
    std::lock_guard lock(road->mutex);
    bytesAfter = road->wireBytes;
  }
  const double wall = std::chrono::duration<double>(until - from).count();

  // The pictures painted in the window of time, each followed back along its
  // road: the latest frame decoded before it with its counter, which is the
  // host's frame sent in that place.
  const auto frames = viewer->frames();
  const auto& paintedPictures = viewer->painted();
  std::vector<double> glass, glassDecoded, onScreen, grab, convert, wait, encode, send, receive, decode, show;
  std::size_t delivered = 0, unmatched = 0, decoded = 0, failures = 0;
  for (const auto& frame : frames) {
    if (frame.received < from || frame.received >= until) continue;
    if (frame.decoded) {
      ++decoded;
    } else {
      ++failures;
    }
  }
  {
    std::lock_guard lock(road->mutex);
    std::size_t next = 0;
    for (const auto& picture : paintedPictures) {
      if (picture.at < from || picture.at >= until) continue;
      ++delivered;
      std::optional<std::size_t> index;
      for (std::size_t k = next; k < frames.size() && frames[k].decoded && *frames[k].decoded <= picture.at;
           ++k) {
        if (frames[k].counter == picture.counter) index = k;
      }
      const auto painted = painter->paintedAt(picture.counter);
      if (!index || !painted || *index >= road->encoded.size() || *index >= road->sent.size()) {
        ++unmatched;
        continue;
      }
      next = *index;
      const Viewer::Frame& f = frames[*index];
      const Road::Encoded& e = road->encoded[*index];
      const Road::Sent& s = road->sent[*index];
      glass.push_back(ms(picture.at - *painted));
      glassDecoded.push_back(ms(*f.decoded - *painted));
      onScreen.push_back(ms(e.grabbed - *painted));
      grab.push_back(ms(e.grab));
      convert.push_back(ms(e.convert));
      wait.push_back(ms(e.submitted - (e.grabbed + e.grab + e.convert)));
      encode.push_back(ms(e.encoded - e.submitted));
      send.push_back(ms(s.written - e.encoded));
      receive.push_back(ms(f.received - s.written));
      decode.push_back(ms(*f.decoded - f.received));
      show.push_back(ms(picture.at - *f.decoded));
    }
  }
  const double fps = static_cast<double>(delivered) / wall;
  const double megabytes = static_cast<double>(bytesAfter - bytesBefore) / wall / 1e6;
  const double hostCores = (cpuAfter.host - cpuBefore.host) / wall;
  const double viewerCores = (cpuAfter.viewer - cpuBefore.viewer) / wall;
  const auto [pictureWidth, pictureHeight] = viewer->pictureSize();
  const std::string captureText = [&] {
    std::lock_guard lock(captureLine->mutex);
    return captureLine->line;
  }();

  std::printf(
      "%dx%d screen, %s; %s; %s; x265 extra: %s; viewer decoder threads: %s; %d busy processes; load "
      "average %s\n",
      width, height, windowScene ? "a window moving over a still desktop" : "full-screen motion",
      choice.description().c_str(), captureText.c_str(), options.x265.empty() ? "none" : options.x265.c_str(),
      options.decoderThreads == 0 ? "its own choice" : std::to_string(options.decoderThreads).c_str(),
      options.hog, loadAverage().c_str());
  std::printf(
      "  painted %.1f pictures per second (%zu pictures %dx%d in %.0f s; decoded %.1f per second, %zu decode "
      "failures, %zu not followed back)\n",
      fps, delivered, pictureWidth, pictureHeight, wall, static_cast<double>(decoded) / wall, failures,
      unmatched);
  std::printf("  glass to glass (to the painted picture) p50 %.1f ms, p95 %.1f ms, p99 %.1f ms\n",
              percentile(glass, 0.5), percentile(glass, 0.95), percentile(glass, 0.99));
  std::printf("  glass to the decoded picture           p50 %.1f ms, p95 %.1f ms, p99 %.1f ms\n",
              percentile(glassDecoded, 0.5), percentile(glassDecoded, 0.95), percentile(glassDecoded, 0.99));
  std::printf(
      "  wire %.2f MB/s; CPU host %.2f cores, viewer %.2f cores; most frames waiting for the viewer's "
      "decoder %d\n",
      megabytes, hostCores, viewerCores, viewer->mostWaiting());
  const struct {
    const char* name;
    const std::vector<double>& values;
  } stages[] = {{"on screen before the grab", onScreen},
                {"capture (grab)", grab},
                {"convert", convert},
                {"wait for the encoder", wait},
                {"encode", encode},
                {"send", send},
                {"receive", receive},
                {"decode (with its wait)", decode},
                {"convert and paint", show}};
  double sum = 0;
  for (const auto& stage : stages) {
    const double median = percentile(stage.values, 0.5);
    sum += median;
    std::printf("  %-26s p50 %6.2f ms   p95 %6.2f ms\n", stage.name, median, percentile(stage.values, 0.95));
  }
  std::printf("  sum of the stage medians %.1f ms against the whole's median %.1f ms\n", sum,
              percentile(glass, 0.5));

  // The still screen: the painter stops, the idle refresh runs out, then only the host's cost is counted.
  painter->stop();
  runEventsFor(1s);
  {
    std::lock_guard lock(road->mutex);
    road->countingStill = true;
  }
  const CpuSplit stillBefore = threadCpu();
  runEventsFor(std::chrono::duration<double>(options.stillSeconds));
  const CpuSplit stillAfter = threadCpu();
  std::size_t stillVideos;
  {
    std::lock_guard lock(road->mutex);
    stillVideos = road->stillVideos;
  }
  const double stillPercent = (stillAfter.host - stillBefore.host) / options.stillSeconds * 100;
  std::printf("  still screen, %.0f s: host CPU %.2f %% of one core, %zu frames sent\n", options.stillSeconds,
              stillPercent, stillVideos);
  std::printf(
      "summary: size=%dx%d scene=%s fps=%.1f g2g_p50_ms=%.1f g2g_p95_ms=%.1f g2g_p99_ms=%.1f "
      "decoded_p50_ms=%.1f wire_MBps=%.2f host_cores=%.2f viewer_cores=%.2f most_waiting=%d "
      "still_host_percent=%.2f\n",
      width, height, windowScene ? "window" : "full", fps, percentile(glass, 0.5), percentile(glass, 0.95),
      percentile(glass, 0.99), percentile(glassDecoded, 0.5), megabytes, hostCores, viewerCores,
      viewer->mostWaiting(), stillPercent);
  std::fflush(stdout);

  viewer->close();
  if (auto cleanup = session->stopSync()) cleanup->wait(10s);
  session.reset();
  viewer.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program, before any thread.
  velmoria::platform::limitMallocArenas();
  const Options options = parse(argc, argv);
  try {
    if (options.paintOnly) return paint(options);
    // Before any thread exists.
    bench::CpuHog hog(options.hog);
    // The window's painting needs a GUI application, not a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char qtName[] = "GlassToGlassBench";
    char* qtArgv[] = {qtName, nullptr};
    QGuiApplication application(qtArgc, qtArgv);
    bench::KeepAffinity affinity;
    std::printf("%u cores, this run on %d of them\n", std::thread::hardware_concurrency(),
                affinity.cpuCount());
    int status = 0;
    for (const auto& [width, height] : options.sizes) {
      for (const bool windowScene : options.windowScenes)
        status |= runOnce(options, width, height, windowScene);
    }
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
}
