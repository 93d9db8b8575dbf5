/*
 * Reads a rectangle of a drawable into a buffer from a pool kept for one format and size. A grab
 * prepares the pool, takes a buffer and fills it by the way that suits its memory: the server
 * writes straight into an attached segment, or the pixels come back in a reply and are copied.
 * When no shared buffer can be had, the object gives up shared memory for the rest of its life and
 * tries once more with plain memory.
 */
#include "VelmoriaPlatform/Capture/XImageGrabber.h"

#include "VelmoriaPlatform/Support/XcbReply.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace velmoria::platform {

namespace {

// A System V segment attached to the server. Released on any thread: the
// detach is a request without reply.
class SharedMemory final : public PixelMemory {
 public:
  SharedMemory(std::shared_ptr<XConnection> connection, xcb_shm_seg_t segment, std::uint8_t* address)
      : connection_(std::move(connection)), segment_(segment), address_(address) {}
  // The flush matters: a detach left in the output queue would keep the server attached, and with
  // it the memory. The segment is already marked for removal, so it goes with its last attachment.
  ~SharedMemory() override {
    xcb_shm_detach(connection_->get(), segment_);
    connection_->flush();
    shmdt(address_);
  }
  std::uint8_t* bytes() override { return address_; }
  xcb_shm_seg_t segment() const { return segment_; }

 private:
  std::shared_ptr<XConnection> connection_;
  xcb_shm_seg_t segment_;
  std::uint8_t* address_;
};

}  // namespace

XImageGrabber::XImageGrabber(std::shared_ptr<XConnection> connection, std::size_t keepFree)
    : connection_(std::move(connection)), keepFree_(keepFree), useShm_(connection_->hasShm()) {}

std::unique_ptr<PixelMemory> XImageGrabber::sharedMemory(const std::shared_ptr<XConnection>& connection,
                                                         std::size_t byteCount) {
  const int id = shmget(IPC_PRIVATE, byteCount, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  xcb_connection_t* c = connection->get();
  const xcb_shm_seg_t segment = xcb_generate_id(c);
  // The check waits for the server's answer, so the segment is not marked for removal before the
  // server has dealt with its id. The last argument, 0, attaches it writable, as the server must
  // store pixels there.
  auto error =
      xReply(xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 0)));
  // Once the server holds it (or refused it), the segment need not outlive
  // its last attachment.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    shmdt(address);
    return nullptr;
  }
  return std::make_unique<SharedMemory>(connection, segment, static_cast<std::uint8_t*>(address));
}

void XImageGrabber::preparePool(PixelFormat format, int width, int height) {
  if (pool_ && pool_->format() == format && pool_->width() == width && pool_->height() == height) return;
  PixelBufferPool::Allocate allocate;
  if (useShm_) {
    // Holds its own share of the connection and nothing of the grabber, so the pool can allocate
    // without depending on the grabber's life.
    allocate = [connection = connection_](std::size_t byteCount) {
      return sharedMemory(connection, byteCount);
    };
  }
  pool_ = PixelBufferPool::create(format, width, height, keepFree_, std::move(allocate));
}

std::shared_ptr<PixelBuffer> XImageGrabber::grab(xcb_drawable_t drawable, PixelFormat format, std::int16_t x,
                                                 std::int16_t y, std::uint16_t width, std::uint16_t height) {
  if (width == 0 || height == 0 || !packedBytesPerPixel(format)) return nullptr;
  preparePool(format, width, height);
  std::shared_ptr<PixelBuffer> buffer = pool_->take();
  if (!buffer && useShm_) {
    // Shared memory cannot be attached (a server on another machine, or no
    // segments left): plain requests from now on.
    useShm_ = false;
    pool_.reset();
    preparePool(format, width, height);
    buffer = pool_->take();
  }
  if (!buffer) return nullptr;
  // The buffer's own memory decides, not useShm_, since the cast in grabShared is unchecked.
  const bool grabbed = dynamic_cast<SharedMemory*>(&buffer->memory()) != nullptr
                           ? grabShared(*buffer, drawable, x, y)
                           : grabPlain(*buffer, drawable, x, y);
  return grabbed ? buffer : nullptr;
}

bool XImageGrabber::grabShared(PixelBuffer& buffer, xcb_drawable_t drawable, std::int16_t x, std::int16_t y) {
  auto& memory = static_cast<SharedMemory&>(buffer.memory());
  xcb_connection_t* c = connection_->get();
  const auto cookie = xcb_shm_get_image(c, drawable, x, y, static_cast<std::uint16_t>(buffer.width()),
                                        static_cast<std::uint16_t>(buffer.height()), ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, memory.segment(), 0);
  xcb_generic_error_t* error = nullptr;
  // Waiting for the reply is what makes the pixels complete: the server writes the segment before
  // it answers.
  auto reply = xReply(xcb_shm_get_image_reply(c, cookie, &error));
  auto ownedError = xReply(error);
  return reply && reply->size >= buffer.byteCount();
}

bool XImageGrabber::grabPlain(PixelBuffer& buffer, xcb_drawable_t drawable, std::int16_t x, std::int16_t y) {
  xcb_connection_t* c = connection_->get();
  const auto cookie =
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, static_cast<std::uint16_t>(buffer.width()),
                    static_cast<std::uint16_t>(buffer.height()), ~0u);
  xcb_generic_error_t* error = nullptr;
  auto reply = xReply(xcb_get_image_reply(c, cookie, &error));
  auto ownedError = xReply(error);
  if (!reply) return false;
  // The server pads rows as the buffer does (to 32 bits), so the image is one block.
  const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  // A row of 101 pixels in rgb565 has 202 bytes, padded to 204, so 10 rows need 2040. A shorter
  // reply is refused, as the copy would read past its end.
  if (length < buffer.byteCount()) return false;
  std::memcpy(buffer.data(), xcb_get_image_data(reply.get()), buffer.byteCount());
  return true;
}

}  // namespace velmoria::platform
