/*
 * Feeds a PipeWire stream with a four-colour test picture from a thread loop of its own. The
 * constructor connects over a socket, offers one BGRx format and starts a timer; each tick
 * triggers the graph, which calls back into produce to fill and queue a buffer. When a format is
 * agreed, param_changed answers with the buffer layout the picture needs. Size and stream are
 * shared between the loop thread and callers, so resize and waitForNode take the loop's lock
 * around them.
 */
#include "VelmoriaPlatform/Portal/tests/wayland/support/PipeWireProducer.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace velmoria::platform::testing {

// Holds the listener's hook and callback table at a fixed address, because PipeWire keeps pointers
// to both instead of copying them. As a member of the producer it outlives the stream, which the
// destructor's body destroys first.
struct PipeWireProducer::Events {
  spa_hook hook{};
  pw_stream_events events{};
};

// Looks at the variable alone; a path nobody listens on passes here and makes connectToRemote
// throw.
std::string PipeWireProducer::skipReason() {
  if (std::getenv("VELMORIA_TEST_PIPEWIRE_REMOTE") == nullptr)
    return "no PipeWire of the test desktop (VELMORIA_TEST_PIPEWIRE_REMOTE is unset): run the test under "
           "scripts/with-test-services";
  return {};
}

// The caller owns the returned descriptor. An unset variable or a failed connection throws, and a
// socket that was already opened is closed first.
int PipeWireProducer::connectToRemote() {
  const char* path = std::getenv("VELMORIA_TEST_PIPEWIRE_REMOTE");
  if (path == nullptr) throw std::runtime_error("VELMORIA_TEST_PIPEWIRE_REMOTE is unset");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(std::string("cannot reach PipeWire at ") + path);
  }
  return fd;
}

namespace {

// The returned pod lies in the builder's memory, so the caller's buffer must last until PipeWire
// has been given it. One fixed size and rate leave the consumer nothing to choose between.
const spa_pod* producerFormat(spa_pod_builder& builder, int width, int height) {
  const spa_rectangle size =
      SPA_RECTANGLE(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  const spa_fraction rate = SPA_FRACTION(30, 1);
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
      SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
}

}  // namespace

PipeWireProducer::PipeWireProducer(int width, int height, const std::uint32_t (&colours)[4])
    : width_(width), height_(height), events_(std::make_unique<Events>()) {
  std::memcpy(colours_, colours, sizeof(colours_));
  pw_init(nullptr, nullptr);
  loop_ = pw_thread_loop_new("test-producer", nullptr);
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  pw_thread_loop_start(loop_);
  // The loop thread is already running, so the lock holds its callbacks back until listener,
  // stream and timer are all in place.
  pw_thread_loop_lock(loop_);
  core_ = pw_context_connect_fd(context_, connectToRemote(), nullptr, 0);
  if (core_ == nullptr) {
    pw_thread_loop_unlock(loop_);
    throw std::runtime_error("the producer cannot reach PipeWire");
  }
  stream_ = pw_stream_new(
      core_, "velmoria-test-monitor",
      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  events_->events.version = PW_VERSION_STREAM_EVENTS;
  events_->events.process = [](void* data) { static_cast<PipeWireProducer*>(data)->produce(); };
  events_->events.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
    // Other parameters, and a format being cleared (null), need no buffers.
    if (id != SPA_PARAM_Format || param == nullptr) return;
    auto* self = static_cast<PipeWireProducer*>(data);
    // Buffers in shared memory, one picture each.
    const int stride = self->width_ * 4;
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    // The sizes follow from the picture: 640 x 480 gives a stride of 2560 bytes and one block of
    // 1228800. Four buffers are asked for, and two to eight accepted.
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(stride * self->height_), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
        SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
    pw_stream_update_params(self->stream_, params, 1);
  };
  pw_stream_add_listener(stream_, &events_->hook, &events_->events, this);
  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {producerFormat(builder, width_, height_)};
  // DRIVER lets the timer start the graph's cycles with pw_stream_trigger_process; MAP_BUFFERS
  // maps the shared memory, so that produce finds a pointer to write through.
  pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params,
                    1);
  // A driving stream runs the graph itself: a frame every 33 ms, as a monitor at 30 Hz.
  pw_loop* loop = pw_thread_loop_get_loop(loop_);
  timer_ = pw_loop_add_timer(
      loop,
      [](void* data, std::uint64_t) {
        auto* self = static_cast<PipeWireProducer*>(data);
        pw_stream_trigger_process(self->stream_);
      },
      this);
  timespec interval{0, 33'000'000};
  pw_loop_update_timer(loop, timer_, &interval, &interval, false);
  pw_thread_loop_unlock(loop_);
}

PipeWireProducer::~PipeWireProducer() {
  // The timer goes first, under the lock, so that no tick triggers a stream that is being taken
  // down.
  pw_thread_loop_lock(loop_);
  if (timer_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
  pw_thread_loop_unlock(loop_);
  // Stopped without the lock, which the loop thread may need in order to finish. After this no
  // callback runs, and stream, core, context and loop can go, each before the one it was made
  // from.
  pw_thread_loop_stop(loop_);
  if (stream_ != nullptr) pw_stream_destroy(stream_);
  if (core_ != nullptr) pw_core_disconnect(core_);
  pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
}

std::uint32_t PipeWireProducer::waitForNode() {
  // 500 tries 10 ms apart wait about five seconds before giving up with 0. The lock is dropped
  // between tries so that the loop thread can take in the node's id.
  for (int i = 0; i < 500; ++i) {
    pw_thread_loop_lock(loop_);
    const std::uint32_t node = pw_stream_get_node_id(stream_);
    pw_thread_loop_unlock(loop_);
    if (node != SPA_ID_INVALID) return node;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// The new size is stored before the format is offered, because the renegotiation comes back
// through param_changed, which works out the buffers from width_ and height_.
void PipeWireProducer::resize(int width, int height) {
  pw_thread_loop_lock(loop_);
  width_ = width;
  height_ = height;
  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {producerFormat(builder, width_, height_)};
  pw_stream_update_params(stream_, params, 1);
  pw_thread_loop_unlock(loop_);
}

void PipeWireProducer::produce() {
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  // No buffer is free while the consumer still holds them; this tick then sends nothing.
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  const std::size_t stride = static_cast<std::size_t>(width_) * 4;
  // A buffer from before a resize can be too small: growing from 640 x 480 to 800 x 600 needs
  // 1920000 bytes where 1228800 were allotted. Such a buffer is not painted.
  if (data.data != nullptr && data.maxsize >= stride * static_cast<std::size_t>(height_)) {
    auto* bytes = static_cast<std::uint8_t*>(data.data);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        // The row adds 0 or 2 and the column 0 or 1. In a 640 x 480 picture, x = 400 and y = 100
        // give index 1, the top right; y = 300 gives 3, the bottom right.
        const std::uint32_t colour = colours_[(y < height_ / 2 ? 0 : 2) + (x < width_ / 2 ? 0 : 1)];
        std::uint8_t* pixel = bytes + stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 4;
        // BGRx puts blue first in memory: 0x112233 is stored as 33 22 11, then ff.
        pixel[0] = static_cast<std::uint8_t>(colour);
        pixel[1] = static_cast<std::uint8_t>(colour >> 8);
        pixel[2] = static_cast<std::uint8_t>(colour >> 16);
        pixel[3] = 0xff;
      }
    }
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<std::int32_t>(stride);
    data.chunk->size = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height_));
  }
  // Queued even when unpainted, since a dequeued buffer returns to circulation only this way.
  pw_stream_queue_buffer(stream_, buffer);
}

}  // namespace velmoria::platform::testing
