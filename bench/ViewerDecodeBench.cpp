// The viewer's picture path: for each size (1920x1080 and 3072x1920 unless
// --size says otherwise) the program renders a moving picture in memory,
// stamped with its frame number as a bar code, has the project's encoder
// record it once as the host would send it (one key frame, then delta
// frames), and then
//  1. decodes the stream frame by frame and converts each picture to BGRA
//     with libswscale, timing both steps, with each of the decoder's
//     threading choices (--threads: 1 = one thread, N = N slice threads
//     decoding wavefront rows, auto = the decoder's own choice, cores = one
//     per core and one more, libavcodec's default);
//  2. plays it through the viewer's decoder component as a host sends it:
//     a frame each frame interval, but only while fewer than two frames are
//     unacknowledged, and a frame acknowledged when the decoder is done with
//     it, as the viewer session does; each picture goes to the window's Qt
//     picture sink, which converts it to the window's pixel format when it
//     is painted, here into an image of the window's format. It prints the
//     frames sent per second, the time from a frame's arrival to its
//     painted picture (p50/p95/p99, in milliseconds and in frame intervals,
//     for the whole run and for each 10 s of it, to show any growth) and
//     the most frames that waited for the decoder;
//  3. with an X display (DISPLAY set; Xvfb has no GPU), shows the pictures in
//     a viewer window of half and of full size through the window's Qt
//     picture sink: the time to convert and paint one picture and have the
//     X server take it, the paint rate with pictures arriving at the host's
//     rate and as fast as they can, and the cores this process uses for it;
//     then the whole path (decoder component, sink, window) as in 2.
// The first pass also prints the frames of latency the decoder adds, which
// must be 0. --hog N starts N busy processes for the whole run (a machine
// under load: give half the cores the run may use).
//
//   ViewerDecodeBench [--frames N] [--fps F] [--threads LIST] [--decoder-threads T]
//                     [--scene full|window] [--seconds S] [--hog N] [--size WxH]...
//
// Scenes: "full" (default) changes every pixel every frame, the worst case;
// "window" slides one window over a still desktop. --decoder-threads sets
// the decoder of passes 2 and 3 (0, the default: the decoder's own choice).
// --seconds: how long pass 2 plays (default 20).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include "CpuHog.h"
#include "FrameCounterCode.h"
#include "KeepAffinity.h"
#include "VelmoriaMirrorViewer/Decoding/MirrorViewerDecoder.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorQtPresentationSink.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/ProcessMemory.h"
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
  // Pass 1's choices: 1 = one thread, N = N slice threads, 0 = the
  // decoder's own choice, -1 = one per core and one more.
  std::vector<int> threads{1, 2, 3, 4, 0, -1};
  int decoderThreads = 0;  // passes 2 and 3
  bool windowScene = false;
  double seconds = 20;
  int hog = 0;
  std::vector<std::pair<int, int>> sizes;
};

[[noreturn]] void usage(const char* program) {
  std::fprintf(
      stderr,
      "usage: %s [--frames N] [--fps F] [--threads LIST] [--decoder-threads T] [--scene full|window]\n"
      "          [--seconds S] [--hog N] [--size WxH]...\n"
      "  LIST: comma-separated thread counts, 'auto' (the decoder's choice), 'cores'\n",
      program);
  std::exit(2);
}

std::vector<int> threadList(const std::string& text, const char* program) {
  std::vector<int> list;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, end - at);
    if (item == "auto") {
      list.push_back(0);
    } else if (item == "cores") {
      list.push_back(-1);
    } else if (std::atoi(item.c_str()) > 0) {
      list.push_back(std::atoi(item.c_str()));
    } else {
      usage(program);
    }
    at = end + 1;
  }
  return list;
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
      options.threads = threadList(value, argv[0]);
    } else if (arg == "--decoder-threads") {
      options.decoderThreads = std::max(0, std::atoi(value.c_str()));
    } else if (arg == "--scene" && (value == "full" || value == "window")) {
      options.windowScene = value == "window";
    } else if (arg == "--seconds") {
      options.seconds = std::max(1.0, std::atof(value.c_str()));
    } else if (arg == "--hog") {
      options.hog = std::max(0, std::atoi(value.c_str()));
    } else if (arg == "--size") {
      int width = 0, height = 0;
      if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2 || width < 800 || height < 64)
        usage(argv[0]);
      options.sizes.emplace_back(width, height);
    } else {
      usage(argv[0]);
    }
  }
  if (options.sizes.empty()) options.sizes = {{1920, 1080}, {3072, 1920}};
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
  bench::FrameCounterCode::stamp(pixels.data(), width * 4, static_cast<std::uint32_t>(frame));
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
int threadCount(int choice) {
  return choice < 0 ? static_cast<int>(std::thread::hardware_concurrency()) + 1 : choice;
}

std::string threadLabel(int choice) {
  if (choice == 0) return "the decoder's own choice";
  if (choice < 0) return "one per core and one more (libavcodec's default)";
  return choice == 1 ? "one thread" : std::to_string(choice) + " slice threads";
}

void decodeDirectly(const Recording& recording, int width, int height, int threads) {
  std::string decoderLine;
  platform::VideoDecoderOptions options;
  options.threads = threadCount(threads);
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

  std::printf("  %s: %s\n", threadLabel(threads).c_str(), decoderLine.c_str());
  std::printf("    decoded   %7.1f fps   %s\n", pictures / decodeSeconds,
              describe(percentiles(decodeTimes)).c_str());
  std::printf("    converted             %s\n", describe(percentiles(convertTimes)).c_str());
  std::printf("    both      %7.1f fps   %s\n", pictures / seconds, describe(percentiles(bothTimes)).c_str());
  std::printf("    pictures %d of %zu, failures %d, latency the decoder adds: %d frames\n", pictures,
              recording.frames.size(), failures, latency);
}

// CPU time this process used so far (all threads, user and system).
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The host's side of the window of frames: at most two frames
// unacknowledged; the viewer's decoder acknowledges each when it is done with
// it.
class HostWindow {
 public:
  // Waits until fewer than two frames are unacknowledged, then counts one
  // more sent; returns how many were unacknowledged before it.
  int send() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return unacknowledged_ < 2; });
    return unacknowledged_++;
  }
  void acknowledge() {
    std::lock_guard lock(mutex_);
    if (unacknowledged_ > 0) --unacknowledged_;
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  int unacknowledged_ = 0;
};

// What one play of the recording through the viewer's decoder gave.
struct Play {
  double seconds = 0;
  std::size_t sent = 0;
  int mostWaiting = 0;
  int keyFrameRequests = 0;
  double cpu = 0;
  std::vector<Clock::time_point> sentAt;
  std::vector<std::uint32_t> codes;
};

// How a play goes: `fps` frames a second for `seconds`, decoded with
// `threads` (a choice as threadCount takes it).
struct Pace {
  int fps = 60;
  int threads = 0;
  double seconds = 0;
};

// Plays the recording, looped, for `pace.seconds` into `sink` through the
// viewer's decoder component, as a host sends it: frame i at the i-th frame
// interval or, while two frames are unacknowledged, as soon as one is. The
// Qt event loop runs meanwhile, so that the sink is painted.
Play playAsTheHostSends(const Recording& recording, Pace pace,
                        const std::shared_ptr<MirrorPresentationSink>& sink) {
  auto queue = platform::DispatchQueue::create("mirror.viewer");
  MirrorViewerDecoder::Options options;
  options.decoder.threads = threadCount(pace.threads);
  auto decoder = MirrorViewerDecoder::create(queue, sink, options);
  HostWindow window;
  std::atomic<int> keyFrameRequests{0};
  decoder->onKeyFrameRequest = [&keyFrameRequests] { ++keyFrameRequests; };
  decoder->onFrameFinished = [&window] { window.acknowledge(); };

  Play play;
  const double cpuBefore = cpuSeconds();
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / pace.fps);
  const auto start = Clock::now();
  const auto until =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pace.seconds));
  std::atomic<bool> done{false};
  std::mutex playMutex;
  std::thread host([&] {
    const std::size_t length = recording.frames.size();
    for (std::size_t i = 0;; ++i) {
      std::this_thread::sleep_until(start + interval * static_cast<long>(i));
      const int waiting = window.send();
      const auto now = Clock::now();
      if (now >= until) break;
      {
        std::lock_guard lock(playMutex);
        play.sentAt.push_back(now);
        play.codes.push_back(static_cast<std::uint32_t>(i % length));
        play.mostWaiting = std::max(play.mostWaiting, waiting + 1);
      }
      queue->async(
          [decoder, frame = recording.frames[i % length]]() mutable { decoder->decode(std::move(frame)); });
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
  host.join();
  // What is still on its way is shown before the play ends.
  queue->sync([] {});
  QCoreApplication::processEvents();
  queue->sync([&] {
    decoder->onFrameFinished = nullptr;
    decoder->invalidate();
  });
  play.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  play.cpu = cpuSeconds() - cpuBefore;
  play.sent = play.sentAt.size();
  play.keyFrameRequests = keyFrameRequests.load();
  return play;
}

// Pass 2: the viewer's decoder component and the window's picture sink,
// frames arriving as the host sends them. Each picture is painted (with its
// conversion to the window's pixel format) into an image like the window's
// backing store as soon as the sink says one waits, as the window does; its
// bar code says which frame it is.
void playThroughViewer(const Recording& recording, int width, int height, const Options& options) {
  auto sink = MirrorQtPresentationSink::create();
  QImage target(width, height, QImage::Format_RGB32);
  std::vector<std::pair<std::uint32_t, Clock::time_point>> painted;
  sink->setPictureWaiting([&] {
    QPainter painter(&target);
    if (!sink->paint(painter, QRectF(0, 0, width, height))) return;
    painter.end();
    const auto at = Clock::now();
    if (auto code = bench::FrameCounterCode::readPixels(target.constBits(),
                                                        {.stride = static_cast<int>(target.bytesPerLine()),
                                                         .pictureWidth = width,
                                                         .screenWidth = width})) {
      painted.emplace_back(*code, at);
    }
  });
  const Play play = playAsTheHostSends(
      recording, {.fps = options.fps, .threads = options.decoderThreads, .seconds = options.seconds}, sink);

  // Each painted picture is the newest frame sent with its code (at most two
  // are ever outstanding, and the codes repeat only after the recording's length).
  const double interval = 1000.0 / options.fps;
  std::vector<double> latencies;
  std::vector<std::vector<double>> slices(static_cast<std::size_t>(std::ceil(options.seconds / 10.0)));
  std::size_t next = 0;
  std::size_t shown = 0;
  for (const auto& [code, at] : painted) {
    std::optional<std::size_t> frame;
    for (std::size_t i = next; i < play.sent && play.sentAt[i] <= at; ++i) {
      if (play.codes[i] == code) frame = i;
    }
    if (!frame) continue;
    next = *frame + 1;
    ++shown;
    const double latency = milliseconds(at - play.sentAt[*frame]);
    latencies.push_back(latency);
    const auto slice =
        static_cast<std::size_t>(milliseconds(play.sentAt[*frame] - play.sentAt.front()) / 10000.0);
    slices[std::min(slice, slices.size() - 1)].push_back(latency);
  }
  const Percentiles whole = percentiles(latencies);
  std::printf(
      "  as the host sends (window of two frames, acknowledged once decoded) at %d fps for %.0f s, %s:\n",
      options.fps, play.seconds, threadLabel(options.decoderThreads).c_str());
  std::printf(
      "    sent %.1f fps, painted %.1f fps (%zu of %zu frames), most frames waiting for the decoder %d, "
      "key-frame requests %d, %.2f cores\n",
      static_cast<double>(play.sent) / play.seconds, static_cast<double>(shown) / play.seconds, shown,
      play.sent, play.mostWaiting, play.keyFrameRequests, play.cpu / play.seconds);
  std::printf("    arrival to painted picture %s (p95 %.2f frame intervals)\n", describe(whole).c_str(),
              whole.p95 / interval);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const Percentiles part = percentiles(slices[i]);
    std::printf("      %3zu-%3zu s: %s\n", i * 10, i * 10 + 10, describe(part).c_str());
  }
  std::printf(
      "  summary: size=%dx%d decoder_threads=%d sent_fps=%.1f painted_fps=%.1f arrival_p50_ms=%.2f "
      "arrival_p95_ms=%.2f arrival_p95_intervals=%.2f most_waiting=%d hog=%d\n",
      width, height, options.decoderThreads, static_cast<double>(play.sent) / play.seconds,
      static_cast<double>(shown) / play.seconds, whole.p50, whole.p95, whole.p95 / interval, play.mostWaiting,
      options.hog);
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
void paintInWindow(const Recording& recording, int width, int height, const Options& options) {
  const int fps = options.fps;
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
    // window, frames arriving as the host sends them.
    auto layer = MirrorQtPresentationSink::create();
    view->host(layer);
    const std::uint64_t paintedBefore = layer->paintedPictures();
    const Play play = playAsTheHostSends(
        recording, {.fps = options.fps, .threads = options.decoderThreads, .seconds = 5}, layer);
    std::printf("    decode + convert + paint:    painted %6.1f fps of %.1f sent, %4.2f cores\n",
                static_cast<double>(layer->paintedPictures() - paintedBefore) / play.seconds,
                static_cast<double>(play.sent) / play.seconds, play.cpu / play.seconds);
  }
}

// The machine's load average over the last minute, as the figures depend on it.
std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string first;
  file >> first;
  return first.empty() ? "unknown" : first;
}

// The whole run; main reports what it throws.
int run(int argc, char** argv) {
  // As the program, before any thread.
  velmoria::platform::limitMallocArenas();
  const Options options = parse(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Before any thread exists.
  bench::CpuHog hog(options.hog);
  // The window's figures need an X server (an Xvfb will do); without one the
  // sink paints into images only.
  int qtArgc = 1;
  char qtName[] = "ViewerDecodeBench";
  char* qtArgv[] = {qtName, nullptr};
  const bool display = std::getenv("DISPLAY") != nullptr;
  setenv("QT_QPA_PLATFORM", display ? "xcb" : "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication application(qtArgc, qtArgv);
  bench::KeepAffinity affinity;
  std::printf(
      "ViewerDecodeBench: scene %s, %d frames per size, %u cores (this run on %d), %d busy processes, load "
      "average %s\n",
      options.windowScene ? "window" : "full", options.frames, std::thread::hardware_concurrency(),
      affinity.cpuCount(), hog.processes(), loadAverage().c_str());
  for (const auto& [width, height] : options.sizes) {
    const Recording recording = record(width, height, options);
    std::printf("\n%dx%d: stream by %s, %.1f kB per frame\n", width, height, recording.encoder.c_str(),
                static_cast<double>(recording.bytes) / 1024.0 / static_cast<double>(options.frames));
    for (const int threads : options.threads) decodeDirectly(recording, width, height, threads);
    playThroughViewer(recording, width, height, options);
    if (display) {
      paintInWindow(recording, width, height, options);
    } else {
      std::printf("  no X display (DISPLAY): the window's figures are left out\n");
    }
  }
  std::printf("\nload average at the end %s\n", loadAverage().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ViewerDecodeBench: %s\n", error.what());
    return 1;
  }
}
