/*
 * Connects to a PipeWire node, agrees on a picture format with it and hands the newest waiting
 * picture to a handler. open creates the context, starts the loop thread, then sets up core and
 * stream under the loop's lock; after that PipeWire's events drive the work on that thread.
 * formatChanged must have stored a size before process passes a picture on, and the two share that
 * size without a lock because they run on the same thread. A core error, a stream error and a
 * disconnect after streaming all meet in end, which reports once.
 */
#include "VelmoriaPlatform/Portal/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

#include "VelmoriaPlatform/Portal/PortalError.h"
#include "VelmoriaPlatform/Portal/PortalLog.h"

namespace velmoria::platform {

// PipeWire keeps pointers to these hooks and event tables, so they need a fixed address and must
// outlive the core and stream. As a member, listener_ is released only after the destructor's body
// has destroyed both.
struct PipeWireStream::Listener {
  spa_hook core{};
  spa_hook stream{};
  pw_core_events coreEvents{};
  pw_stream_events streamEvents{};
};

namespace {

void initPipeWireOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// What the stream takes: packed BGRx or BGRA of any size and rate.
const spa_pod* videoFormats(spa_pod_builder& builder) {
  const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
  const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
  const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
  const spa_fraction minRate = SPA_FRACTION(0, 1);
  const spa_fraction defaultRate = SPA_FRACTION(60, 1);
  const spa_fraction maxRate = SPA_FRACTION(1000, 1);
  // The pod is written into the builder's buffer, so the result is valid only as long as that
  // buffer. An enum choice lists its default first and then the alternatives, hence three entries
  // for two formats. The minimum rate 0/1 admits producers with a variable rate.
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
}

}  // namespace

std::unique_ptr<PipeWireStream> PipeWireStream::open(int remoteFd, std::uint32_t nodeId, Handlers handlers) {
  initPipeWireOnce();
  // Owned from the start: a throw further down runs the destructor, which copes with a partly
  // built object by testing each pointer.
  std::unique_ptr<PipeWireStream> self(new PipeWireStream(std::move(handlers)));
  self->loop_ = pw_thread_loop_new("pipewire-capture", nullptr);
  if (self->loop_ == nullptr) {
    ::close(remoteFd);
    throw PortalError(PortalError::Kind::failed, "no PipeWire loop");
  }
  self->context_ = pw_context_new(pw_thread_loop_get_loop(self->loop_), nullptr, 0);
  if (self->context_ == nullptr || pw_thread_loop_start(self->loop_) < 0) {
    ::close(remoteFd);
    throw PortalError(PortalError::Kind::failed, "no PipeWire context");
  }
  // The loop thread is already running, so calls from this thread need its lock. It also keeps
  // events from being handled before the setup is complete.
  pw_thread_loop_lock(self->loop_);
  // PipeWire owns the descriptor from this call on and closes it even when connecting fails, so
  // the later error paths leave it alone.
  self->core_ = pw_context_connect_fd(self->context_, remoteFd, nullptr, 0);
  if (self->core_ == nullptr) {
    // Unlock before throwing: the destructor stops the loop by joining its thread, which could not
    // finish while this thread held the lock.
    pw_thread_loop_unlock(self->loop_);
    throw PortalError(PortalError::Kind::failed, "cannot reach the PipeWire remote");
  }
  PipeWireStream* raw = self.get();
  Listener& listener = *self->listener_;
  listener.coreEvents.version = PW_VERSION_CORE_EVENTS;
  listener.coreEvents.error = [](void* data, uint32_t id, int, int, const char* message) {
    // Errors of other objects on the connection carry their own id and do not end the stream.
    if (id == PW_ID_CORE) static_cast<PipeWireStream*>(data)->end(std::string("PipeWire: ") + message);
  };
  pw_core_add_listener(self->core_, &listener.core, &listener.coreEvents, raw);

  self->stream_ = pw_stream_new(self->core_, "velmoria-capture",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (self->stream_ == nullptr) {
    pw_thread_loop_unlock(self->loop_);
    throw PortalError(PortalError::Kind::failed, "no PipeWire stream");
  }
  listener.streamEvents.version = PW_VERSION_STREAM_EVENTS;
  listener.streamEvents.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                                           const char* error) {
    static_cast<PipeWireStream*>(data)->stateChanged(state, error);
  };
  listener.streamEvents.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
    // A null param means the format was cleared; the last size is kept until a new format arrives.
    if (id == SPA_PARAM_Format && param != nullptr) static_cast<PipeWireStream*>(data)->formatChanged(param);
  };
  listener.streamEvents.process = [](void* data) { static_cast<PipeWireStream*>(data)->process(); };
  pw_stream_add_listener(self->stream_, &listener.stream, &listener.streamEvents, raw);

  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {videoFormats(builder)};
  // MAP_BUFFERS has PipeWire map shared memory, so process usually finds a pointer ready. Without
  // the RT_PROCESS flag, process is called on the loop thread rather than a realtime one, so it
  // may map memory and run a slow handler.
  const int connected = pw_stream_connect(
      self->stream_, PW_DIRECTION_INPUT, nodeId,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_thread_loop_unlock(self->loop_);
  if (connected < 0) {
    throw PortalError(PortalError::Kind::failed, "cannot connect to PipeWire node " + std::to_string(nodeId));
  }
  return self;
}

PipeWireStream::PipeWireStream(Handlers handlers)
    : handlers_(std::move(handlers)), listener_(std::make_unique<Listener>()) {}

PipeWireStream::~PipeWireStream() {
  // Stopping joins the loop thread, so the rest can be torn down without the lock, users before
  // what they use. It must not run on the loop thread itself, which would wait for its own end.
  if (loop_ != nullptr) pw_thread_loop_stop(loop_);
  if (stream_ != nullptr) pw_stream_destroy(stream_);
  if (core_ != nullptr) pw_core_disconnect(core_);
  if (context_ != nullptr) pw_context_destroy(context_);
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

void PipeWireStream::formatChanged(const spa_pod* param) {
  spa_video_info_raw info{};
  // A format that cannot be parsed leaves the previous size and buffer settings in place.
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  width_ = static_cast<int>(info.size.width);
  height_ = static_cast<int>(info.size.height);

  // Whole pictures in memory we can map: shared memory, or DMA-BUF.
  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  // The data types are a bit mask, one bit per type, from which the producer picks what it can
  // offer.
  const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf))))};
  pw_stream_update_params(stream_, params, 1);
}

void PipeWireStream::process() {
  pw_buffer* newest = nullptr;
  // Only the newest picture counts: older ones go straight back.
  while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
    if (newest != nullptr) pw_stream_queue_buffer(stream_, newest);
    newest = next;
  }
  if (newest == nullptr) return;
  spa_buffer* buffer = newest->buffer;
  // Packed formats have a single plane, so the first data block holds the whole picture.
  spa_data& data = buffer->datas[0];
  const auto* header = static_cast<const spa_meta_header*>(
      spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
  // The header is optional metadata and its absence is no error. An empty chunk carries no new
  // pixels and is skipped like a damaged one.
  const bool corrupted = (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) ||
                         data.chunk == nullptr || (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0 ||
                         data.chunk->size == 0;
  if (!corrupted && width_ > 0 && height_ > 0) {
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data.data);
    void* mapped = nullptr;
    std::size_t mappedSize = 0;
    if (bytes == nullptr && data.type == SPA_DATA_DmaBuf && data.fd >= 0) {
      // Mapped from the start of the file because mmap accepts only page-aligned offsets;
      // mapoffset is added to the pointer instead and so has to be part of the length.
      mappedSize = data.maxsize + data.mapoffset;
      mapped = mmap(nullptr, mappedSize, PROT_READ, MAP_SHARED, static_cast<int>(data.fd), 0);
      if (mapped == MAP_FAILED) {
        mapped = nullptr;
      } else {
        bytes = static_cast<const std::uint8_t*>(mapped) + data.mapoffset;
      }
    }
    // A stride that is missing or negative is replaced by that of tightly packed rows, 7680 bytes
    // for a width of 1920.
    const std::size_t stride = data.chunk->stride > 0 ? static_cast<std::size_t>(data.chunk->stride)
                                                      : static_cast<std::size_t>(width_) * 4;
    // The last row needs only its pixels, not its padding: 1920x1080 with a stride of 7936 takes
    // 7936 * 1079 + 7680 = 8570624 bytes. Counting full rows could reject a buffer that ends right
    // after the last pixel.
    const std::size_t needed =
        stride * static_cast<std::size_t>(height_ - 1) + static_cast<std::size_t>(width_) * 4;
    if (bytes != nullptr && data.chunk->offset + needed <= data.maxsize && handlers_.picture) {
      handlers_.picture(Picture{bytes + data.chunk->offset, width_, height_, stride});
    }
    // The mapping ends here, right after the handler returned, so the picture's bytes are gone for
    // a handler that kept the pointer.
    if (mapped != nullptr) munmap(mapped, mappedSize);
  }
  // Skipped pictures come through here too: a buffer that is not queued again is lost to the
  // producer, which would soon run out.
  pw_stream_queue_buffer(stream_, newest);
}

void PipeWireStream::stateChanged(int state, const char* error) {
  if (state == PW_STREAM_STATE_STREAMING) {
    streaming_ = true;
  } else if (state == PW_STREAM_STATE_ERROR) {
    // Being unconnected before the first streaming state is part of starting up; only afterwards
    // does it mean the end.
    end(std::string("PipeWire stream failed: ") + (error != nullptr ? error : "unknown error"));
  } else if (state == PW_STREAM_STATE_UNCONNECTED && streaming_) {
    end("the PipeWire stream ended");
  }
}

void PipeWireStream::end(const std::string& reason) {
  // One failure can surface both as a core error and as a stream state; the first reason wins.
  if (ended_) return;
  ended_ = true;
  portalLog().info(reason);
  if (handlers_.ended) handlers_.ended(reason);
}

}  // namespace velmoria::platform
