#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_source;

namespace velmoria::platform::testing {

// A PipeWire video source of the test's own on the desktop's PipeWire
// (VELMORIA_TEST_PIPEWIRE_REMOTE): a BGRx picture of four coloured
// quadrants, sent again and again, as a screen-cast producer sends a
// monitor. Ended with the object.
class PipeWireProducer {
 public:
  // Empty when the PipeWire of the test desktop runs; otherwise why not.
  static std::string skipReason();
  // A unix socket connected to that PipeWire, for the fake portal to hand out.
  static int connectToRemote();

  // Quadrants 0xRRGGBB: top left, top right, bottom left, bottom right.
  PipeWireProducer(int width, int height, const std::uint32_t (&colours)[4]);
  ~PipeWireProducer();
  PipeWireProducer(const PipeWireProducer&) = delete;
  PipeWireProducer& operator=(const PipeWireProducer&) = delete;

  // The node to connect to; 0 until PipeWire gave it one (wait with waitForNode).
  std::uint32_t waitForNode();
  // Changes the picture's size (the monitor was resized).
  void resize(int width, int height);

 private:
  struct Events;
  void produce();

  int width_;
  int height_;
  std::uint32_t colours_[4];
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  struct spa_source* timer_ = nullptr;
  std::unique_ptr<Events> events_;
};

}  // namespace velmoria::platform::testing
