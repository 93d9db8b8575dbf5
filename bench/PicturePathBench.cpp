// The host's picture path against the X server in $DISPLAY, at the screen's
// size, as a host session runs it: a MirrorCapture (grab and conversion to
// 4:2:0 on its own queue, paced on the frame-rate grid and timed to the
// encoder) hands frames to a single waiting slot where the newest wins, and
// a MirrorEncoder encodes the waiting frame whenever it is free. A child
// process paints the moving picture meanwhile (its cost is not counted).
// Then the screen is left still and the frames and CPU of the idle capture
// are counted.
//
//   PicturePathBench [--seconds S] [--warmup S] [--still-seconds S] [--fps F] [--bitrate BPS]
//                    [--scene full|window] [--paint-rate HZ]
//                    [--long-edge PIXELS] [--x265 PARAMS] [--no-hardware] [--no-painter]
//   PicturePathBench --paint full|window [--paint-rate HZ] [--seconds S]
//
// --no-painter measures whatever moves on the screen already (compare-x11grab
// paints once for several programs) and skips the still screen. --paint only
// paints. The last line is a summary for scripts.
//
// After the timed run the encoder's quality on the scene is measured apart,
// untimed: the next --quality-frames frames the pump encodes (60 unless
// given; 0: none) are kept, encoded again in order at the same bit rate with
// the project's own settings and, when --x265 is given, with those added,
// and decoded; each is compared with its source (PSNR of each plane, SSIM of
// the luma).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KeepAffinity.h"
#include "MovingPicture.h"
#include "PictureQuality.h"
#include "VelmoriaMirrorHost/Capture/MirrorCapture.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/ProcessMemory.h"
#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"
#include "VelmoriaPlatform/Video/VideoError.h"

// Handed to posix_spawn so that the painter inherits this process's environment, DISPLAY above
// all: without it the child would not find the screen being measured.
extern char** environ;

using namespace velmoria;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  // Length of the timed run, or of the painting when the program is started with --paint.
  double seconds = 10;
  double warmup = 2;
  double stillSeconds = 5;
  std::int64_t fps = 60;
  std::int64_t bitrate = 20'000'000;
  bool windowScene = false;
  // Separate from `fps`, so the screen can change faster or slower than it is captured.
  double paintRate = 60;
  std::int64_t longEdge = 3072;  // a host session's default
  std::string x265;              // extra x265 parameters, to try settings
  bool allowHardware = true;
  bool painter = true;
  bool paintOnly = false;
  int qualityFrames = 60;
};

[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--seconds S] [--warmup S] [--still-seconds S] [--fps F] [--bitrate BPS]\n"
               "          [--scene full|window] [--paint-rate HZ] [--long-edge PIXELS]\n"
               "          [--x265 PARAMS] [--quality-frames N] [--no-hardware] [--no-painter]\n"
               "       %s --paint full|window [--paint-rate HZ] [--seconds S]\n",
               program, program);
  std::exit(2);
}

// Numbers are clamped rather than rejected: text that atof cannot read counts as 0, so "--seconds
// abc" runs for 1 second and "--warmup abc" for none. Unknown options and missing values end the
// program through usage(). When an option is repeated, the last one holds.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) usage(argv[0]);
      return argv[++i];
    };
    // Reads the scene's name for both --scene and --paint; true means "window".
    const auto scene = [&] {
      const std::string name = next();
      if (name != "full" && name != "window") usage(argv[0]);
      return name == "window";
    };
    if (arg == "--seconds") {
      options.seconds = std::max(1.0, std::atof(next()));
    } else if (arg == "--warmup") {
      options.warmup = std::max(0.0, std::atof(next()));
    } else if (arg == "--still-seconds") {
      options.stillSeconds = std::max(1.0, std::atof(next()));
    } else if (arg == "--fps") {
      options.fps = std::max<std::int64_t>(1, std::atoll(next()));
    } else if (arg == "--bitrate") {
      options.bitrate = std::max<std::int64_t>(1, std::atoll(next()));
    } else if (arg == "--scene") {
      options.windowScene = scene();
    } else if (arg == "--paint-rate") {
      options.paintRate = std::max(1.0, std::atof(next()));
    } else if (arg == "--long-edge") {
      options.longEdge = std::max<std::int64_t>(16, std::atoll(next()));
    } else if (arg == "--x265") {
      options.x265 = next();
    } else if (arg == "--quality-frames") {
      options.qualityFrames = std::max(0, std::atoi(next()));
    } else if (arg == "--no-hardware") {
      options.allowHardware = false;
    } else if (arg == "--no-painter") {
      options.painter = false;
    } else if (arg == "--paint") {
      options.paintOnly = true;
      options.windowScene = scene();
    } else {
      usage(argv[0]);
    }
  }
  return options;
}

// User and system time of all threads of this process. RUSAGE_SELF leaves child processes out,
// which keeps the painter's work out of the figures. Seconds and microseconds are summed apart:
// 1.7 s user and 0.6 s system give 1 + 1,300,000 / 1e6 = 2.3.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

// A child process that paints the scene (this program with --paint).
class Painter {
 public:
  // `seconds` is a limit for the child itself, so it ends even if stop() is never reached. It has
  // to cover everything that needs a moving screen.
  Painter(const Options& options, double seconds) {
    const std::string rate = std::to_string(options.paintRate);
    const std::string duration = std::to_string(seconds);
    std::vector<std::string> args{"/proc/self/exe", "--paint", options.windowScene ? "window" : "full",
                                  "--paint-rate",   rate,      "--seconds",
                                  duration};
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so that vector must be complete before this
    // loop and stay unchanged until the spawn returns.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start the painter");
    }
  }
  ~Painter() { stop(); }
  // Returns only when the child is gone and reaped, so nothing more is painted afterwards. May be
  // called repeatedly: the destructor calls it again after an explicit stop.
  void stop() {
    // Besides skipping a second stop, this keeps -1 away from kill(), which would take it as every
    // process it may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A captured 4:2:0 frame, copied out of the capture's pool.
struct FrameCopy {
  // The planes are stored without padding, so each stride equals the plane's width. A 1920x1080
  // frame takes 1920 * 1080 + 2 * 960 * 540 = 3,110,400 bytes, and 60 of them about 187 MB.
  int width = 0;
  int height = 0;
  std::array<Bytes, 3> planes;
  std::array<int, 3> strides{};
};

FrameCopy copyOf(const platform::PixelBuffer& frame) {
  FrameCopy copy;
  copy.width = frame.width();
  copy.height = frame.height();
  for (int plane = 0; plane < 3; ++plane) {
    const auto p = static_cast<std::size_t>(plane);
    copy.strides[p] = frame.planeWidth(plane);
    copy.planes[p].resize(static_cast<std::size_t>(frame.planeWidth(plane)) * frame.planeHeight(plane));
    // Copied row by row because rows in the source buffer may lie further apart than their width.
    for (int y = 0; y < frame.planeHeight(plane); ++y) {
      std::memcpy(copy.planes[p].data() + static_cast<std::size_t>(y) * copy.strides[p], frame.row(plane, y),
                  static_cast<std::size_t>(copy.strides[p]));
    }
  }
  return copy;
}

// What a host session's frame pipeline does with frames, minus the viewer:
// one waiting frame, the newest wins; encode when the encoder is free.
class Pump : public std::enable_shared_from_this<Pump> {
 public:
  // Times are in milliseconds. The first four stages follow each other without gaps, so they add
  // up to `latency`: 2 + 3 + 1 + 10 gives 16.
  struct Sample {
    double grab, convert, wait, encode, latency;
    std::size_t bytes;
    bool key;
  };

  // The pump must be owned by a shared_ptr: its queued work holds weak references and does nothing
  // when they cannot be locked.
  Pump(std::shared_ptr<MirrorEncoder> encoder, std::int64_t fps)
      : encoder_(std::move(encoder)), fps_(fps), queue_(platform::DispatchQueue::create("mirror.host")) {}

  // On the capture's queue.
  void frameArrived(platform::PixelBufferRef frame) {
    bool wasEmpty;
    {
      std::lock_guard lock(mutex_);
      // Only the step from empty to filled posts a task. A frame that replaces another relies on
      // the task already queued or on finished(), which looks at the slot after each encode.
      // Example: while C is encoded, A arrives and posts a task that finds the encoder busy; B
      // then replaces A, and finished() for C picks up B. That adds 2 to `delivered_` and 1 to
      // `replaced_`.
      wasEmpty = !pending_;
      if (!wasEmpty) ++replaced_;
      pending_ = std::move(frame);
      ++delivered_;
    }
    if (wasEmpty) {
      // The weak reference lets the pump go away while a task is still queued.
      queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->encodeNext();
      });
    }
  }

  void setMeasuring(bool measuring) {
    // Runs on the queue so that no finished() is halfway through adding a sample. The two counters
    // need the mutex as well, because the capture's queue raises them. A frame already being
    // encoded when measuring starts is counted when it finishes.
    queue_->sync([&] {
      measuring_ = measuring;
      if (measuring) {
        samples_.clear();
        std::lock_guard lock(mutex_);
        delivered_ = replaced_ = 0;
      }
    });
  }

  std::vector<Sample> samples() {
    // Returns a copy made on the queue; samples added later do not change it.
    return queue_->sync([&] { return samples_; });
  }
  std::pair<int, int> deliveredAndReplaced() {
    std::lock_guard lock(mutex_);
    return {delivered_, replaced_};
  }
  std::string x265Options() {
    // Empty until a key frame carrying the encoder's settings text has been finished.
    return queue_->sync([&] { return options_; });
  }
  // Keeps copies of the next `count` frames it encodes.
  void collect(std::size_t count) {
    // Starts over: copies from an earlier request are dropped. The call returns at once, and the
    // frames are gathered as they come up for encoding.
    queue_->sync([&] {
      copies_.clear();
      collecting_ = count;
    });
  }
  std::vector<FrameCopy> collected() {
    // Gives nothing until the full number has been kept, so a caller can poll for a result that is
    // not empty and never sees a partial set.
    return queue_->sync([&] { return collecting_ == 0 ? copies_ : std::vector<FrameCopy>{}; });
  }
  void drain() {
    // Drops the pump's encoder on the queue, where it cannot disappear in the middle of
    // encodeNext(). Later calls of encodeNext() then return at once.
    queue_->sync([&] { encoder_.reset(); });
  }

 private:
  void encodeNext() {
    // One frame is encoded at a time. Returning here loses nothing, since finished() calls this
    // method again.
    if (busy_ || !encoder_) return;
    platform::PixelBufferRef frame;
    {
      // The lock covers just the move, so the capture is not held up by an encode. frameArrived()
      // relies on the move leaving `pending_` empty.
      std::lock_guard lock(mutex_);
      frame = std::move(pending_);
    }
    // Normal case: finished() may already have taken the frame for which this task was queued.
    if (!frame) return;
    busy_ = true;
    // Copied before the encode clock starts, so the copying falls into the frame's waiting time
    // and not its encoding time.
    if (collecting_ > 0) {
      copies_.push_back(copyOf(*frame));
      --collecting_;
    }
    const auto submitted = Clock::now();
    const auto info = frame->captureInfo();
    // Counts encoded frames only, so replaced ones leave no gap in the time stamps: at 60 fps the
    // 60th encoded frame is stamped 60/60, one second.
    ++index_;
    encoder_->encode(
        frame, platform::MediaTime{index_, static_cast<std::int32_t>(fps_)}, false,
        [weak = weak_from_this(), queue = queue_, submitted, info](std::optional<MirrorEncodedFrame> result) {
          // Taken in the completion itself, before the hop to the queue, so time spent queued
          // there does not count as encoding. The queue is captured by shared pointer because the
          // pump may be gone by now.
          const auto done = Clock::now();
          queue->async([weak, submitted, done, info, result = std::move(result)] {
            if (auto self = weak.lock()) self->finished(submitted, done, info, result);
          });
        });
  }

  void finished(Clock::time_point submitted, Clock::time_point done, const platform::CaptureInfo& info,
                const std::optional<MirrorEncodedFrame>& result) {
    // Cleared even when there is no result; otherwise one failed frame would leave the pump
    // waiting for good.
    busy_ = false;
    // Searched in key frames until the text has been found once. The 9 skipped characters are the
    // length of "options: ".
    if (result && result->isKeyFrame && options_.empty()) {
      for (const auto& text : platform::hevc::userDataTexts(result->data)) {
        if (const auto at = text.find("options: "); at != std::string::npos) options_ = text.substr(at + 9);
      }
    }
    if (measuring_ && result) {
      // The moment the converted frame was complete. From here to the submission it passed between
      // queues and sat in the slot, which is the "wait" stage.
      const auto ready = info.grabbed + info.grabDuration + info.convertDuration;
      samples_.push_back({ms(info.grabDuration), ms(info.convertDuration), ms(submitted - ready),
                          ms(done - submitted), ms(done - info.grabbed), result->data.size(),
                          result->isKeyFrame});
    }
    // Comes last, after `busy_` is cleared, and takes the frame that arrived during the encode, if
    // there is one.
    encodeNext();
  }

  std::shared_ptr<MirrorEncoder> encoder_;
  const std::int64_t fps_;
  // Serialises encodeNext(), finished() and the accessors of the state they share.
  const std::shared_ptr<platform::DispatchQueue> queue_;
  // Guards the slot and both counters, which the capture's queue touches too.
  std::mutex mutex_;
  platform::PixelBufferRef pending_;
  int delivered_ = 0;
  int replaced_ = 0;
  // On `queue_`.
  bool busy_ = false;
  bool measuring_ = false;
  std::int64_t index_ = 0;
  std::vector<Sample> samples_;
  std::string options_;
  // Frames still to be copied; 0 when no request is open.
  std::size_t collecting_ = 0;
  std::vector<FrameCopy> copies_;
};

// What encoding the kept frames again gave.
struct QualityRun {
  bench::PictureQuality quality;
  double kilobytesPerFrame = 0;
  double encodeP50 = 0;  // milliseconds per frame, one frame after the other
};

// The frames encoded anew, in order, with the project's settings plus
// `x265`, decoded and compared with their sources; none when they could not
// be encoded.
std::optional<QualityRun> qualityOf(const std::vector<FrameCopy>& frames, const Options& options,
                                    const std::string& x265) {
  // Also protects the division by the number of frames further down.
  if (frames.empty()) return std::nullopt;
  platform::VideoEncoderConfig config;
  // The first frame's size is used for all; they come from one capture.
  config.width = frames.front().width;
  config.height = frames.front().height;
  config.framesPerSecond = options.fps;
  config.bitsPerSecond = options.bitrate;
  config.allowHardware = options.allowHardware;
  config.softwareParams = x265;
  QualityRun run;
  bench::PictureQuality& quality = run.quality;
  std::vector<double> encodeTimes;
  try {
    auto encoder = platform::VideoEncoder::open(config);
    std::unique_ptr<platform::VideoDecoder> decoder;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const FrameCopy& source = frames[i];
      platform::VideoPicture picture;
      picture.width = source.width;
      picture.height = source.height;
      for (std::size_t p = 0; p < 3; ++p) {
        picture.planes[p] = source.planes[p].data();
        picture.strides[p] = source.strides[p];
      }
      const auto before = Clock::now();
      auto unit = encoder->encode(
          picture, {static_cast<std::int64_t>(i) + 1, static_cast<std::int32_t>(options.fps)}, false);
      // Only the encode call is timed; decoding and comparing stay outside. A call that returns no
      // unit still contributes its time.
      encodeTimes.push_back(ms(Clock::now() - before));
      if (!unit) continue;
      bytes += unit->data.size();
      // The decoder needs the stream's parameter sets, which are known only once the first unit
      // has been encoded.
      if (!decoder) decoder = std::make_unique<platform::VideoDecoder>(unit->parameterSets);
      // The decoded picture is compared with the frame submitted in the same pass, so the figures
      // depend on the encoder and the decoder answering each frame without delay.
      const auto decoded = decoder->decode({}, unit->data);
      // A picture that cannot be compared is left out of the quality, but its bytes stay in the
      // size per frame.
      if (!decoded || decoded->layout != platform::PictureLayout::planar) continue;
      for (int plane = 0; plane < 3; ++plane) {
        const auto p = static_cast<std::size_t>(plane);
        // The chroma planes have half the size, rounded up: a luma width of 1081 gives 541.
        const int width = plane == 0 ? source.width : (source.width + 1) / 2;
        const int height = plane == 0 ? source.height : (source.height + 1) / 2;
        quality.addPlane(plane, source.planes[p].data(), source.strides[p], decoded->planes[p],
                         decoded->strides[p], width, height);
      }
      quality.addPicture();
    }
    run.kilobytesPerFrame = static_cast<double>(bytes) / 1024.0 / static_cast<double>(frames.size());
  } catch (const platform::VideoError& error) {
    // An encoder or decoder failure costs only the quality figures; the benchmark goes on and its
    // summary shows zeros for them.
    std::printf("  quality not measured: %s\n", error.what());
    return std::nullopt;
  }
  run.encodeP50 = percentile(encodeTimes, 0.5);
  return run;
}

MirrorCaptureResult await(const std::function<void(MirrorCaptureCompletion)>& operation) {
  // Shared because std::function needs a callable that can be copied and a promise cannot be. It
  // also keeps the promise alive until the completion is done with it. The completion must come
  // exactly once, from a thread other than the one blocked here.
  auto promise = std::make_shared<std::promise<MirrorCaptureResult>>();
  operation([promise](MirrorCaptureResult result) { promise->set_value(std::move(result)); });
  return promise->get_future().get();
}

// The options of x265's settings message a reader of the figures cares about.
std::string interestingOptions(const std::string& all) {
  std::string picked;
  const char* names[] = {"frame-threads=", "numa-pools=", "wpp",  "no-wpp",       "pmode",
                         "no-pmode",       "slices=",     "ctu=", "min-cu-size=", "bframes=",
                         "rc-lookahead=",  "keyint=",     "rc=",  "bitrate=",     "chromaloc"};
  std::size_t at = 0;
  while (at < all.size()) {
    // The last option has no space after it, so find() gives npos. Without the cap, end + 1 would
    // wrap to 0 and the loop would start over for ever.
    const std::size_t end = std::min(all.find(' ', at), all.size());
    const std::string option = all.substr(at, end - at);
    for (const char* name : names) {
      const std::string n = name;
      // Names ending in "=" match as prefixes, the others only as whole words, so "wpp" does not
      // pick up "no-wpp". From "wpp ctu=64 ref=3" the result is "wpp ctu=64".
      const bool flag = n.back() != '=';
      if ((flag && option == n) || (!flag && option.rfind(n, 0) == 0))
        picked += (picked.empty() ? "" : " ") + option;
    }
    at = end + 1;
  }
  return picked;
}

int runBench(const Options& options) {
  // Made first, so that it is already at work when the encoder creates its threads.
  bench::KeepAffinity affinity;
  auto x = platform::XConnectionService::create("");
  const auto [screenWidth, screenHeight] = x->query([](const platform::XConnection& c) {
    return std::pair<int, int>{c.screen()->width_in_pixels, c.screen()->height_in_pixels};
  });
  std::printf("screen %dx%d, %u cores (this run on %d), load average %s", screenWidth, screenHeight,
              std::thread::hardware_concurrency(), affinity.cpuCount(), [] {
                // Static because the returned pointer is used after the lambda has ended. The text
                // brings its own line break, hence none in the format.
                static char text[64] = "?\n";
                if (FILE* file = std::fopen("/proc/loadavg", "r")) {
                  if (!std::fgets(text, sizeof text, file)) std::strcpy(text, "?\n");
                  std::fclose(file);
                }
                return text;
              }());

  MirrorEncoder::Options encoderOptions;
  encoderOptions.allowHardware = options.allowHardware;
  // x265 then states its settings in the first key frame.
  encoderOptions.softwareParams = "info=1" + (options.x265.empty() ? "" : ":" + options.x265);
  const auto choice = MirrorEncoder::choose({640, 360, options.fps, options.bitrate, true}, encoderOptions);
  std::int64_t longEdge = options.longEdge;
  if (const auto limit = choice.maxLongEdge()) longEdge = std::min<std::int64_t>(longEdge, *limit);
  std::printf("%s; long edge %lld\n", choice.description().c_str(), static_cast<long long>(longEdge));

  std::optional<Painter> painter;
  // The extra 60 seconds keep the picture moving through the start-up and while frames are
  // gathered for the quality part. With the defaults the child may paint for 2 + 10 + 60 = 72
  // seconds.
  if (options.painter) painter.emplace(options, options.warmup + options.seconds + 60);

  auto capture = MirrorCapture::create(x);
  std::shared_ptr<Pump> pump;
  std::mutex pumpMutex;
  // Installed before the start, when there is no pump yet; frames that arrive before the encoder
  // exists are dropped. The handler refers to local variables, so the capture has to be stopped
  // before this function returns normally.
  capture->setFrameHandler([&](platform::PixelBufferRef frame) {
    std::shared_ptr<Pump> target;
    {
      // Only the pointer is copied under the lock; the frame is handed on without it.
      std::lock_guard lock(pumpMutex);
      target = pump;
    }
    if (target) target->frameArrived(std::move(frame));
  });
  if (const auto started = await([&](auto done) {
        capture->start(MirrorCaptureSource::mainDisplay(), longEdge, options.fps, done);
      });
      !started) {
    std::fprintf(stderr, "capture failed: %s\n", started.error().description().c_str());
    return 1;
  }
  const auto size = capture->pixelSize();
  auto encoder = std::make_shared<MirrorEncoder>(
      MirrorEncoder::Settings{static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height),
                              options.fps, options.bitrate, true},
      encoderOptions);
  {
    std::lock_guard lock(pumpMutex);
    pump = std::make_shared<Pump>(encoder, options.fps);
  }
  // Leaves the pump as the holder of the encoder, so that pump->drain() can let go of it.
  encoder.reset();

  // Keeps the start of the stream, with its first key frame and the filling of caches and pools,
  // out of the samples.
  std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
  pump->setMeasuring(true);
  const double cpuBefore = cpuSeconds();
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
  // A copy: the pump goes on measuring, but frames finished from here on do not enter the figures
  // below.
  const auto samples = pump->samples();
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const double cpu = cpuSeconds() - cpuBefore;
  const auto [delivered, replaced] = pump->deliveredAndReplaced();

  const auto column = [&](double Pump::Sample::*field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.*field);
    return values;
  };
  // Counts encoded frames, not grabbed ones: 600 samples in 10 seconds are 60 fps even if more
  // were delivered and replaced.
  const double fps = static_cast<double>(samples.size()) / wall;
  std::size_t bytes = 0;
  int keys = 0;
  for (const auto& s : samples) {
    bytes += s.bytes;
    keys += s.key ? 1 : 0;
  }
  const auto latency = column(&Pump::Sample::latency);
  double latencyMean = 0;
  // Divided inside the loop, so an empty run leaves the mean at 0 without dividing by zero.
  for (double l : latency) latencyMean += l / static_cast<double>(latency.size());
  // 6 CPU seconds over 600 encoded frames are 10 ms per frame. Replaced frames have no share of
  // their own; their cost is spread over the encoded ones.
  const double cpuPerFrame = samples.empty() ? 0 : cpu * 1000.0 / static_cast<double>(samples.size());

  std::printf("%s, %lldx%lld frames, %.0f s:\n", options.windowScene ? "one window moving" : "full motion",
              static_cast<long long>(size.width), static_cast<long long>(size.height), options.seconds);
  std::printf(
      "  %.1f fps, CPU %.1f ms per frame (all threads of this process), %.1f KiB per frame, %d key frames\n",
      fps, cpuPerFrame, samples.empty() ? 0.0 : static_cast<double>(bytes) / 1024.0 / samples.size(), keys);
  // Since encodes do not overlap, their sum is the time the encoder was occupied: 600 frames of 10
  // ms are 6 s, or 60 % of a 10 s run.
  double encoding = 0;
  for (const auto& sample : samples) encoding += sample.encode / 1000.0;
  std::printf("  frames grabbed %d, replaced while waiting %d; the encoder busy %.0f %% of the time\n",
              delivered, replaced, encoding / wall * 100.0);
  const struct {
    const char* name;
    double Pump::Sample::*field;
  } stages[] = {{"grab", &Pump::Sample::grab},
                {"convert", &Pump::Sample::convert},
                {"wait", &Pump::Sample::wait},
                {"encode", &Pump::Sample::encode}};
  for (const auto& stage : stages) {
    const auto values = column(stage.field);
    std::printf("  %-8s p50 %6.2f ms   p99 %6.2f ms\n", stage.name, percentile(values, 0.5),
                percentile(values, 0.99));
  }
  // Latency times rate gives the average number of frames under way: 25 ms at 60 fps is 0.025 * 60
  // = 1.5.
  std::printf(
      "  grab to packet p50 %.1f ms, p95 %.1f ms, p99 %.1f ms; frames in flight %.2f (p50 x fps), %.2f "
      "(mean)\n",
      percentile(latency, 0.5), percentile(latency, 0.95), percentile(latency, 0.99),
      percentile(latency, 0.5) / 1000.0 * fps, latencyMean / 1000.0 * fps);
  std::printf("  x265: %s\n", interestingOptions(pump->x265Options()).c_str());

  // The encoder's quality on the scene, apart from the timing.
  std::optional<QualityRun> runQuality;
  if (options.qualityFrames > 0) {
    // The timed samples have been copied already, so the cost of copying these frames does not
    // show in them.
    pump->collect(static_cast<std::size_t>(options.qualityFrames));
    std::vector<FrameCopy> frames;
    // With too little movement the set may never fill. After the deadline `frames` is empty,
    // qualityOf() returns nothing, and the run continues.
    const auto deadline = Clock::now() + 60s;
    while ((frames = pump->collected()).empty() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    std::printf("encoder quality on %zu frames of the scene, encoded again in order at %.1f Mbit/s:\n",
                frames.size(), static_cast<double>(options.bitrate) / 1e6);
    const auto print = [](const std::string& name, const QualityRun& run) {
      std::printf("  %s, %.1f KiB per frame, encode p50 %.2f ms: ", name.c_str(), run.kilobytesPerFrame,
                  run.encodeP50);
      run.quality.print("");
    };
    if (auto own = qualityOf(frames, options, "")) {
      print("the project's settings", *own);
      runQuality = own;
    }
    if (!options.x265.empty()) {
      if (auto tried = qualityOf(frames, options, options.x265)) {
        print("with " + options.x265, *tried);
        // When extra x265 settings were tried, their result replaces the project's own in the
        // summary line.
        runQuality = tried;
      }
    }
  }

  // Only with a painter of its own can the program make the screen still.
  if (painter) {
    painter->stop();
    std::this_thread::sleep_for(1s);  // the last changes go through
    // Resets the counters, so the frames counted below belong to the still period alone.
    pump->setMeasuring(true);
    const double stillCpuBefore = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.stillSeconds));
    const double stillCpu = cpuSeconds() - stillCpuBefore;
    const auto [stillFrames, stillReplaced] = pump->deliveredAndReplaced();
    (void)stillReplaced;
    // CPU time is given per second here because there may be no frames to divide by: 0.05 s used
    // over 5 s are 10 ms per second.
    std::printf("still screen, %.0f s: %d frames, CPU %.2f ms per second\n", options.stillSeconds,
                stillFrames, stillCpu * 1000.0 / options.stillSeconds);
  }
  // Stopped first and waited for, so that the source of frames is quiet before the encoder is let
  // go.
  await([&](auto done) { capture->stop(done); });
  pump->drain();

  // Quality fields are 0 when nothing was measured, which keeps the set of fields the same for
  // scripts.
  std::printf(
      "summary: fps=%.2f cpu_ms_per_frame=%.2f latency_p50_ms=%.2f latency_p95_ms=%.2f in_flight=%.2f "
      "psnr_y=%.2f ssim_y=%.4f offline_encode_p50_ms=%.2f\n",
      fps, cpuPerFrame, percentile(latency, 0.5), percentile(latency, 0.95),
      percentile(latency, 0.5) / 1000.0 * fps, runQuality ? runQuality->quality.psnr(0) : 0.0,
      runQuality ? runQuality->quality.ssim() : 0.0, runQuality ? runQuality->encodeP50 : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program, before any thread.
  velmoria::platform::limitMallocArenas();
  const Options options = parse(argc, argv);
  // Checked for both modes, as painting needs the screen too. The exit code 2 matches that of
  // wrong arguments.
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "DISPLAY is not set: run under an X server, e.g. an Xvfb of the size to measure\n");
    return 2;
  }
  try {
    // This is the branch the spawned painter runs. It returns before any capture or encoder is
    // made, so the child does nothing but paint.
    if (options.paintOnly) {
      bench::MovingPicture picture(options.windowScene);
      picture.run(options.paintRate, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(options.seconds)));
      return 0;
    }
    return runBench(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
}
