// The host's picture path against the X server in $DISPLAY, at the screen's
// size: the program paints a full-screen moving picture itself and times
// capture (MIT-SHM grab of the root window), conversion (BGRA to YUV 4:2:0,
// BT.709) and HEVC encoding for a fixed number of frames; then it leaves the
// screen still and counts the frames a running screen stream still produces,
// and the CPU it spends.
//
//   PicturePathBench [--frames N] [--still-seconds S] [--fps F] [--bitrate BPS] [--single-thread]
//                    [--scene full|window]
//
// Scenes: "full" (default) changes every pixel every frame, the worst case;
// "window" slides one window over a still desktop.
#include <sys/resource.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/ScreenStream.h"
#include "VelmoriaPlatform/Capture/XConnection.h"
#include "VelmoriaPlatform/Capture/XImageGrabber.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"

using namespace velmoria;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int frames = 300;
  double stillSeconds = 5;
  std::int64_t fps = 60;
  std::int64_t bitrate = 20'000'000;
  bool singleThread = false;
  bool windowScene = false;  // one window moving over a still desktop instead of full motion
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--frames") {
      options.frames = std::max(1, std::atoi(next()));
    } else if (arg == "--still-seconds") {
      options.stillSeconds = std::max(0.5, std::atof(next()));
    } else if (arg == "--fps") {
      options.fps = std::max<std::int64_t>(1, std::atoll(next()));
    } else if (arg == "--bitrate") {
      options.bitrate = std::max<std::int64_t>(1, std::atoll(next()));
    } else if (arg == "--single-thread") {
      options.singleThread = true;
    } else if (arg == "--scene") {
      const std::string scene = next();
      if (scene != "full" && scene != "window") {
        std::fprintf(stderr, "--scene is full or window\n");
        std::exit(2);
      }
      options.windowScene = scene == "window";
    } else {
      std::fprintf(stderr,
                   "usage: %s [--frames N] [--still-seconds S] [--fps F] [--bitrate BPS] [--single-thread] "
                   "[--scene full|window]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  return options;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Stage {
  const char* name;
  std::vector<double> samples;

  double percentile(double p) const {
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)));
    return sorted[std::min(index, sorted.size() - 1)];
  }
};

// Paints on a full-screen window of its own connection: coloured blocks that
// scroll and change every frame (the whole screen moves), with a few large
// "windows" sliding over them; or, still blocks with one window sliding.
class MovingPicture {
 public:
  MovingPicture(int width, int height, bool windowScene)
      : width_(width), height_(height), windowScene_(windowScene) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to $DISPLAY");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {0, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window_, 0, nullptr);
    sync();
  }
  ~MovingPicture() {
    xcb_destroy_window(connection_, window_);
    sync();
    xcb_disconnect(connection_);
  }

  void draw(int frame) {
    constexpr int block = 24;
    constexpr int colours = 24;
    std::vector<std::vector<xcb_rectangle_t>> byColour(colours);
    const int motion = windowScene_ ? 0 : frame;
    const int shift = (motion * 5) % block;
    for (int y = 0; y < height_; y += block) {
      for (int x = -block; x < width_; x += block) {
        const unsigned hash =
            static_cast<unsigned>((x / block + motion / 3) * 73856093 ^ (y / block) * 19349663);
        byColour[hash % colours].push_back({static_cast<std::int16_t>(x + shift),
                                            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(block),
                                            static_cast<std::uint16_t>(block)});
      }
    }
    for (int c = 0; c < colours; ++c) fill(colourOf(c), byColour[c]);
    for (int w = 0; w < (windowScene_ ? 1 : 4); ++w) {
      const int x = (frame * (3 + w) + w * width_ / 4) % width_;
      const int y = (frame * (2 + w) + w * height_ / 5) % height_;
      std::vector<xcb_rectangle_t> window{{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                           static_cast<std::uint16_t>(width_ / 3),
                                           static_cast<std::uint16_t>(height_ / 3)}};
      fill(0xe8e8e8 - static_cast<std::uint32_t>(w) * 0x202020, window);
    }
    sync();
  }

 private:
  static std::uint32_t colourOf(int c) {
    return (static_cast<std::uint32_t>(c * 37 % 256) << 16) |
           (static_cast<std::uint32_t>(c * 91 % 256) << 8) | static_cast<std::uint32_t>(c * 53 % 256);
  }
  void fill(std::uint32_t rgb, const std::vector<xcb_rectangle_t>& rects) {
    if (rects.empty()) return;
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &rgb);
    xcb_poly_fill_rectangle(connection_, window_, gc_, static_cast<std::uint32_t>(rects.size()),
                            rects.data());
  }
  void sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  int width_, height_;
  bool windowScene_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
};

void runMoving(const Options& options, const std::shared_ptr<platform::XConnection>& connection, int width,
               int height) {
  platform::VideoEncoderConfig config;
  config.width = width;
  config.height = height;
  config.framesPerSecond = options.fps;
  config.bitsPerSecond = options.bitrate;
  if (options.singleThread) config.softwareParams = "pools=none:frame-threads=1";
  auto encoder = platform::VideoEncoder::open(
      config, [](const std::string& line) { std::printf("  %s\n", line.c_str()); });
  platform::XImageGrabber grabber(connection, 2);
  MovingPicture picture(width, height, options.windowScene);

  Stage capture{"capture", {}}, convert{"convert", {}}, encode{"encode", {}};
  std::size_t bytes = 0;
  int keyFrames = 0;
  Clock::duration busy{};
  const double cpuBefore = cpuSeconds();
  const auto wallBefore = Clock::now();
  for (int i = 0; i < options.frames; ++i) {
    picture.draw(i);
    const auto t0 = Clock::now();
    auto frame = grabber.grab(connection->root(), 0, 0, static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height));
    const auto t1 = Clock::now();
    if (!frame) throw std::runtime_error("the grab failed");
    encoder->convert({frame->data(), frame->width(), frame->height(), static_cast<int>(frame->stride())});
    const auto t2 = Clock::now();
    auto unit = encoder->encodeConverted({i + 1, static_cast<std::int32_t>(options.fps)}, i % 120 == 0);
    const auto t3 = Clock::now();
    if (!unit) throw std::runtime_error("a frame was not encoded");
    bytes += unit->data.size();
    keyFrames += unit->isKeyFrame ? 1 : 0;
    capture.samples.push_back(ms(t1 - t0));
    convert.samples.push_back(ms(t2 - t1));
    encode.samples.push_back(ms(t3 - t2));
    busy += t3 - t0;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const double cpu = cpuSeconds() - cpuBefore;
  const double pipeline = std::chrono::duration<double>(busy).count();

  std::printf("moving picture (%s), %d frames at %dx%d (%s, %d key frames, %.1f KiB per frame):\n",
              options.windowScene ? "one window moving" : "full motion", options.frames, width, height,
              encoder->codecName().c_str(), keyFrames, static_cast<double>(bytes) / 1024.0 / options.frames);
  std::printf("  pipeline %.1f fps (capture+convert+encode only), %.1f fps with painting\n",
              options.frames / pipeline, options.frames / wall);
  for (const Stage* stage : {&capture, &convert, &encode}) {
    std::printf("  %-8s p50 %6.2f ms   p99 %6.2f ms\n", stage->name, stage->percentile(0.5),
                stage->percentile(0.99));
  }
  std::printf("  CPU %.1f ms per frame (this process, all threads)\n", cpu * 1000.0 / options.frames);
}

void runStill(const Options& options, const std::shared_ptr<platform::XConnection>& connection, int width,
              int height) {
  const auto displays = platform::readDisplays(*connection);
  if (displays.empty()) throw std::runtime_error("no display");
  platform::ScreenStreamConfiguration configuration;
  configuration.width = width;
  configuration.height = height;
  configuration.minimumFrameInterval = std::chrono::nanoseconds(1s) / options.fps;
  auto queue = platform::DispatchQueue::create("mirror.capture");
  auto stream = platform::ScreenStream::create(platform::XConnection::open(""),
                                               platform::ScreenStreamFilter::display(displays.front().id),
                                               configuration, queue, {});
  std::atomic<int> frames{0};
  stream->setOutputHandler([&](const auto&, const platform::PixelBufferRef&) { ++frames; });
  auto started = std::make_shared<std::promise<std::exception_ptr>>();
  stream->startCapture([started](const std::exception_ptr& error) { started->set_value(error); });
  if (auto error = started->get_future().get()) std::rethrow_exception(error);

  std::this_thread::sleep_for(500ms);  // the first frame after the start
  const int before = frames;
  const double cpuBefore = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.stillSeconds));
  const double cpu = cpuSeconds() - cpuBefore;
  const int produced = frames - before;

  auto stopped = std::make_shared<std::promise<std::exception_ptr>>();
  stream->stopCapture([stopped](const std::exception_ptr& error) { stopped->set_value(error); });
  stopped->get_future().get();

  std::printf("still screen, %.1f s of a running %dx%d screen stream at %lld fps:\n", options.stillSeconds,
              width, height, static_cast<long long>(options.fps));
  std::printf("  %d frames produced, CPU %.2f ms per second\n", produced,
              cpu * 1000.0 / options.stillSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "DISPLAY is not set: run under an X server, e.g. an Xvfb of the size to measure\n");
    return 2;
  }
  try {
    auto connection = platform::XConnection::open("");
    const int width = connection->screen()->width_in_pixels;
    const int height = connection->screen()->height_in_pixels;
    std::printf("screen %dx%d, %u cores\n", width, height, std::thread::hardware_concurrency());
    runMoving(options, connection, width, height);
    runStill(options, connection, width, height);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
