#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_pod;

namespace velmoria::platform {

// One video stream of a PipeWire remote (the portal's), consumed as packed
// 32-bit pictures: bytes blue, green, red and padding or alpha (PipeWire's
// BGRx or BGRA, which every screen-cast producer offers). Buffers in shared
// memory or DMA-BUF are mapped and handed to `picture` while PipeWire holds
// them: the handler copies what it keeps. Pictures, a size change and the
// end of the stream are reported on the stream's own PipeWire thread.
// Releasing the stream disconnects it and joins that thread; no handler
// runs after the destructor returned.
class PipeWireStream {
 public:
  struct Picture {
    const std::uint8_t* bytes = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
  };
  struct Handlers {
    std::function<void(const Picture& picture)> picture;
    // The producer ended the stream or the remote went away (the reason).
    std::function<void(const std::string& reason)> ended;
  };

  // Connects to node `nodeId` over `remoteFd` (taken over, closed with the
  // stream). Throws PortalError (failed) when PipeWire refuses.
  static std::unique_ptr<PipeWireStream> open(int remoteFd, std::uint32_t nodeId, Handlers handlers);
  ~PipeWireStream();
  PipeWireStream(const PipeWireStream&) = delete;
  PipeWireStream& operator=(const PipeWireStream&) = delete;

 private:
  struct Listener;
  PipeWireStream(Handlers handlers);

  void formatChanged(const spa_pod* param);
  void process();
  void stateChanged(int state, const char* error);
  void end(const std::string& reason);

  const Handlers handlers_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  std::unique_ptr<Listener> listener_;
  int width_ = 0;
  int height_ = 0;
  bool streaming_ = false;
  bool ended_ = false;
};

}  // namespace velmoria::platform
