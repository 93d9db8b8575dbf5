// The viewer's picture path: for 1920x1080 and 3072x1920 the program renders
// a moving picture in memory, has the project's encoder record it once as the
// host would send it (one key frame, then delta frames), and then
//  1. decodes the stream frame by frame and converts each picture to BGRA
//     with libswscale, as a presentation sink does, timing both steps, with
//     the decoder's slice threads and again with one thread;
//  2. plays it through the viewer's decoder component into a converting
//     sink at the host's frame rate, timing each frame from its arrival to
//     its converted picture.
//  3. with an X display (DISPLAY set; Xvfb has no GPU), shows the pictures in
//     a viewer window of half and of full size through the window's Qt
//     picture sink: the time to convert and paint one picture and have the
//     X server take it, the paint rate with pictures arriving at the host's
//     rate and as fast as they can, and the cores this process uses for it;
//     then the whole path (decoder component, sink, window) at the host's
//     rate.
// It prints decoded frames per second, per-frame times (p50/p95/p99) and the
// frames of latency the decoder adds, which must be 0.
//
//   ViewerDecodeBench [--frames N] [--fps F] [--threads T] [--scene full|window]
//
// Scenes: "full" (default) changes every pixel every frame, the worst case;
// "window" slides one window over a still desktop.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include "VelmoriaMirrorViewer/Decoding/MirrorViewerDecoder.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorQtPresentationSink.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"
#include "VelmoriaPlatform/Video/VideoError.h"
#include "VelmoriaPlatform/Video/YuvToBgra.h"

extern "C" {
#include <libswscale/swscale.h>
}

using namespace velmoria;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int frames = 240;
  int fps = 60;
  int threads = 0;  // decoder slice threads; 0 = one per core
  bool windowScene = false;
};

[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--frames N] [--fps F] [--threads T] [--scene full|window]\n", program);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage(argv[0]);
    const std::string value = argv[++i];
    if (arg == "--frames") {
      options.frames = std::max(2, std::atoi(value.c_str()));
    } else if (arg == "--fps") {
      options.fps = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--threads") {
      options.threads = std::max(0, std::atoi(value.c_str()));
    } else if (arg == "--scene" && (value == "full" || value == "window")) {
      options.windowScene = value == "window";
    } else {
      usage(argv[0]);
    }
  }
  return options;
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

struct Percentiles {
  double p50 = 0, p95 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto at = [&](double p) {
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size()) + 0.999999) - 1;
    return values[std::min(index, values.size() - 1)];
  };
  return {at(0.50), at(0.95), at(0.99)};
}

std::string describe(const Percentiles& p) {
  char line[96];
  std::snprintf(line, sizeof line, "p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms", p.p50, p.p95, p.p99);
  return line;
}

// A desktop in motion: a window with lines of text sliding across, over a
// background whose gradient drifts and whose stripes scroll (full), or that
// stays still (window).
void render(std::vector<std::uint8_t>& pixels, int width, int height, int frame, bool stillBackground) {
  const int backgroundFrame = stillBackground ? 0 : frame;
  const int windowX = (frame * 11) % std::max(1, width - width / 3);
  const int windowY = (frame * 5) % std::max(1, height - height / 3);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = &pixels[static_cast<std::size_t>(y) * width * 4];
    const bool textRow = ((y + backgroundFrame * 2) / 3) % 6 < 2;
    const bool inWindowRows = y >= windowY && y < windowY + height / 3;
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      if (inWindowRows && x >= windowX && x < windowX + width / 3) {
        const bool glyph = textRow && ((x * 7 + y * 3) % 13) < 6;
        p[0] = p[1] = p[2] = glyph ? 30 : 245;
      } else {
        p[0] = static_cast<std::uint8_t>((x + backgroundFrame) * 255 / (width + backgroundFrame));
        p[1] = static_cast<std::uint8_t>(y * 255 / height);
        p[2] = static_cast<std::uint8_t>(((x + y) / 8 + backgroundFrame) % 256);
      }
      p[3] = 255;
    }
  }
}

// The rendered BGRA picture as the encoder takes it: 4:2:0, BT.709 limited
// range, as the host's capture delivers it.
class BgraTo420 {
 public:
  BgraTo420(int width, int height)
      : width_(width),
        height_(height),
        planes_{Bytes(static_cast<std::size_t>(width) * height),
                Bytes(static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2)),
                Bytes(static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2))} {
    context_ = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    if (context_ == nullptr) {
      std::fprintf(stderr, "no colour converter for %dx%d\n", width, height);
      std::exit(1);
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }
  ~BgraTo420() { sws_freeContext(context_); }
  BgraTo420(const BgraTo420&) = delete;
  BgraTo420& operator=(const BgraTo420&) = delete;

  platform::VideoPicture convert(const std::vector<std::uint8_t>& pixels) {
    const std::uint8_t* source[1] = {pixels.data()};
    const int sourceStride[1] = {width_ * 4};
    std::uint8_t* target[3] = {planes_[0].data(), planes_[1].data(), planes_[2].data()};
    const int chromaWidth = (width_ + 1) / 2;
    const int targetStride[3] = {width_, chromaWidth, chromaWidth};
    sws_scale(context_, source, sourceStride, 0, height_, target, targetStride);
    platform::VideoPicture picture;
    picture.width = width_;
    picture.height = height_;
    picture.planes = {planes_[0].data(), planes_[1].data(), planes_[2].data()};
    picture.strides = {width_, chromaWidth, chromaWidth};
    return picture;
  }

 private:
  int width_;
  int height_;
  std::array<Bytes, 3> planes_;
  SwsContext* context_ = nullptr;
};

struct Recording {
  std::string encoder;
  std::size_t bytes = 0;
  std::vector<MirrorVideoFrame> frames;
};

Recording record(int width, int height, const Options& options) {
  const int frames = options.frames;
  const int fps = options.fps;
  platform::VideoEncoderConfig config;
  config.width = width;
  config.height = height;
  config.framesPerSecond = fps;
  config.bitsPerSecond = static_cast<std::int64_t>(20'000'000.0 * width * height / (1920.0 * 1080.0));
  auto encoder = platform::VideoEncoder::open(config);

  Recording recording;
  recording.encoder = encoder->choice().description();
  BgraTo420 converter(width, height);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int i = 0; i < frames; ++i) {
    render(pixels, width, height, i, options.windowScene);
    auto unit = encoder->encode(converter.convert(pixels), {i + 1, fps}, false);
    if (!unit) {
      std::fprintf(stderr, "the encoder gave no frame for picture %d\n", i);
      std::exit(1);
    }
    recording.bytes += unit->data.size();
    recording.frames.push_back(
        MirrorVideoFrame{unit->isKeyFrame, std::move(unit->parameterSets), std::move(unit->data)});
  }
  return recording;
}

// Pass 1: the decoder and the conversion on their own, one frame after the
// other as fast as they go.
void decodeDirectly(const Recording& recording, int width, int height, int threads, const char* label) {
  std::string decoderLine;
  platform::VideoDecoderOptions options;
  options.threads = threads;
  platform::VideoDecoder decoder(recording.frames.front().parameterSets, options,
                                 [&decoderLine](const std::string& line) { decoderLine = line; });
  platform::YuvToBgra converter;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);

  std::vector<double> decodeTimes, convertTimes, bothTimes;
  int pictures = 0, latency = 0, failures = 0;
  const auto start = Clock::now();
  Clock::duration decoding{};
  for (std::size_t i = 0; i < recording.frames.size(); ++i) {
    const auto t0 = Clock::now();
    std::optional<platform::DecodedPicture> picture;
    try {
      picture = decoder.decode({}, recording.frames[i].sample);
    } catch (const platform::VideoError& error) {
      ++failures;
    }
    const auto t1 = Clock::now();
    decoding += t1 - t0;
    decodeTimes.push_back(milliseconds(t1 - t0));
    if (!picture) continue;
    ++pictures;
    latency = std::max(latency, static_cast<int>(i) + 1 - pictures);
    converter.convert(*picture, bgra.data(), width * 4);
    const auto t2 = Clock::now();
    convertTimes.push_back(milliseconds(t2 - t1));
    bothTimes.push_back(milliseconds(t2 - t0));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double decodeSeconds = std::chrono::duration<double>(decoding).count();

  std::printf("  %s: %s\n", label, decoderLine.c_str());
  std::printf("    decoded   %7.1f fps   %s\n", pictures / decodeSeconds,
              describe(percentiles(decodeTimes)).c_str());
  std::printf("    converted             %s\n", describe(percentiles(convertTimes)).c_str());
  std::printf("    both      %7.1f fps   %s\n", pictures / seconds, describe(percentiles(bothTimes)).c_str());
  std::printf("    pictures %d of %zu, failures %d, latency the decoder adds: %d frames\n", pictures,
              recording.frames.size(), failures, latency);
}

// Converts each picture it is handed, as a screen's sink does, and notes when.
class BenchSink : public MirrorPresentationSink {
 public:
  BenchSink(int width, int height, std::size_t frames)
      : bgra_(static_cast<std::size_t>(width) * height * 4), width_(width), shownAt_(frames) {}

  Enqueued enqueueImmediately(const platform::DecodedPicture& picture) override {
    converter_.convert(picture, bgra_.data(), width_ * 4);
    std::lock_guard lock(mutex_);
    if (shown_ < shownAt_.size()) shownAt_[shown_] = Clock::now();
    ++shown_;
    changed_.notify_all();
    readiness_.pictureShown();
    return Enqueued::accepted;
  }
  void flush() override { readiness_.flushed(); }
  MirrorPresentationReadiness& readiness() override { return readiness_; }

  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return shown_ >= count; });
  }
  std::vector<Clock::time_point> shownAt() {
    std::lock_guard lock(mutex_);
    return shownAt_;
  }
  std::size_t shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  platform::YuvToBgra converter_;  // used on the session's queue only
  std::vector<std::uint8_t> bgra_;
  int width_;
  MirrorPresentationReadiness readiness_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t shown_ = 0;
  std::vector<Clock::time_point> shownAt_;
};

// Pass 2: the viewer's decoder component, frames arriving at the host's rate.
void playThroughViewer(const Recording& recording, int width, int height, int fps, int threads) {
  auto queue = platform::DispatchQueue::create("mirror.viewer");
  auto sink = std::make_shared<BenchSink>(width, height, recording.frames.size());
  MirrorViewerDecoder::Options options;
  options.decoder.threads = threads;
  auto decoder = MirrorViewerDecoder::create(queue, sink, options);
  std::atomic<int> keyFrameRequests{0};
  decoder->onKeyFrameRequest = [&keyFrameRequests] { ++keyFrameRequests; };

  std::vector<Clock::time_point> arrivedAt(recording.frames.size());
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / fps);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < recording.frames.size(); ++i) {
    std::this_thread::sleep_until(start + interval * static_cast<long>(i));
    arrivedAt[i] = Clock::now();
    queue->async([decoder, frame = recording.frames[i]]() mutable { decoder->decode(std::move(frame)); });
  }
  sink->waitFor(recording.frames.size());
  queue->sync([&] { decoder->invalidate(); });

  const auto shownAt = sink->shownAt();
  std::vector<double> times;
  for (std::size_t i = 0; i < std::min(sink->shown(), shownAt.size()); ++i)
    times.push_back(milliseconds(shownAt[i] - arrivedAt[i]));
  std::printf("  through the viewer's decoder at %d fps, arrival to converted picture: %s\n", fps,
              describe(percentiles(times)).c_str());
  std::printf("    shown %zu of %zu, key-frame requests %d\n", sink->shown(), recording.frames.size(),
              keyFrameRequests.load());
}

// CPU time this process used so far (all threads, user and system).
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Up to `count` decoded pictures of the recording, kept for handing to the
// sink again and again.
std::vector<platform::DecodedPicture> decodeAhead(const Recording& recording, std::size_t count) {
  platform::VideoDecoder decoder(recording.frames.front().parameterSets, {}, [](const std::string&) {});
  std::vector<platform::DecodedPicture> pictures;
  for (const auto& frame : recording.frames) {
    if (pictures.size() >= count) break;
    if (auto picture = decoder.decode({}, frame.sample)) pictures.push_back(*picture);
  }
  return pictures;
}

// Runs the event loop for `duration` while a thread hands the sink pictures
// every `interval` (none: as fast as it takes them). Prints the paint rate
// and the cores this process used.
void feedAndPaint(MirrorQtPresentationSink& sink, const std::vector<platform::DecodedPicture>& pictures,
                  std::optional<std::chrono::nanoseconds> interval, std::chrono::milliseconds duration,
                  const char* label) {
  std::atomic<bool> stop{false};
  const std::uint64_t paintedBefore = sink.paintedPictures();
  const double cpuBefore = cpuSeconds();
  const auto start = Clock::now();
  std::thread feeder([&] {
    for (std::size_t i = 0; !stop; ++i) {
      if (interval) {
        std::this_thread::sleep_until(start + *interval * static_cast<long>(i));
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      sink.enqueueImmediately(pictures[i % pictures.size()]);
    }
  });
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
  stop = true;
  feeder.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("    %-28s painted %6.1f fps, %4.2f cores\n", label,
              static_cast<double>(sink.paintedPictures() - paintedBefore) / seconds,
              (cpuSeconds() - cpuBefore) / seconds);
}

// Pass 3: the viewer window's picture on the X server.
void paintInWindow(const Recording& recording, int width, int height, int fps, int threads) {
  const auto pictures = decodeAhead(recording, 30);
  if (pictures.empty()) return;
  for (const double scale : {0.5, 1.0}) {
    auto view = MirrorMacInputView::create();
    view->resize(static_cast<int>(width * scale), static_cast<int>(height * scale));
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
      std::printf("  the window was not shown on the X server\n");
      return;
    }
    auto sink = MirrorQtPresentationSink::create();
    view->host(sink);
    std::printf("  Qt sink in a %dx%d window (%s size), %d conversion threads:\n", view->width(),
                view->height(), scale < 1 ? "half" : "full", MirrorSliceConverter(0).threads());

    // One picture at a time: convert, paint, and the X server has it.
    std::vector<double> times;
    for (int i = 0; i < 120; ++i) {
      sink->enqueueImmediately(pictures[static_cast<std::size_t>(i) % pictures.size()]);
      const auto t0 = Clock::now();
      view->repaint();
      QGuiApplication::sync();
      times.push_back(milliseconds(Clock::now() - t0));
    }
    std::printf("    convert + paint + X server  %s\n", describe(percentiles(times)).c_str());
    feedAndPaint(*sink, pictures, std::chrono::nanoseconds(1'000'000'000 / fps), std::chrono::seconds(2),
                 "arriving at the host's rate:");
    feedAndPaint(*sink, pictures, std::nullopt, std::chrono::seconds(2), "arriving as fast as taken:");

    // The whole path: the decoder component on its queue, the sink, the
    // window, frames arriving at the host's rate.
    auto queue = platform::DispatchQueue::create("mirror.viewer");
    auto layer = MirrorQtPresentationSink::create();
    view->host(layer);
    MirrorViewerDecoder::Options options;
    options.decoder.threads = threads;
    auto decoder = MirrorViewerDecoder::create(queue, layer, options);
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / fps);
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    std::atomic<bool> done{false};
    std::thread arrivals([&] {
      for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        std::this_thread::sleep_until(start + interval * static_cast<long>(i));
        queue->async([decoder, frame = recording.frames[i]]() mutable { decoder->decode(std::move(frame)); });
      }
      done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done) loop.quit();
    });
    poll.start(20);
    loop.exec();
    arrivals.join();
    queue->sync([&] { decoder->invalidate(); });
    QCoreApplication::processEvents();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("    decode + convert + paint:    painted %6.1f fps, %4.2f cores (%zu frames at %d fps)\n",
                static_cast<double>(layer->paintedPictures()) / seconds, (cpuSeconds() - cpuBefore) / seconds,
                recording.frames.size(), fps);
  }
}

// The machine's load average over the last minute, as the figures depend on it.
std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string first;
  file >> first;
  return first.empty() ? "unknown" : first;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The window's figures need an X server (an Xvfb will do).
  std::unique_ptr<QApplication> application;
  int qtArgc = 1;
  char qtName[] = "ViewerDecodeBench";
  char* qtArgv[] = {qtName, nullptr};
  if (std::getenv("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    application = std::make_unique<QApplication>(qtArgc, qtArgv);
  }
  const std::pair<int, int> sizes[] = {{1920, 1080}, {3072, 1920}};
  std::printf("ViewerDecodeBench: scene %s, %d frames per size, %u cores, load average %s\n",
              options.windowScene ? "window" : "full", options.frames, std::thread::hardware_concurrency(),
              loadAverage().c_str());
  for (const auto& [width, height] : sizes) {
    const Recording recording = record(width, height, options);
    std::printf("\n%dx%d: stream by %s, %.1f kB per frame\n", width, height, recording.encoder.c_str(),
                static_cast<double>(recording.bytes) / 1024.0 / static_cast<double>(options.frames));
    decodeDirectly(recording, width, height, options.threads, "slice threads");
    decodeDirectly(recording, width, height, 1, "one thread");
    playThroughViewer(recording, width, height, options.fps, options.threads);
    if (application) {
      paintInWindow(recording, width, height, options.fps, options.threads);
    } else {
      std::printf("  no X display (DISPLAY): the window's figures are left out\n");
    }
  }
  std::printf("\nload average at the end %s\n", loadAverage().c_str());
  return 0;
}
