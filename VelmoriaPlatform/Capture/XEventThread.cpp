#include "VelmoriaPlatform/Capture/XEventThread.h"

#include <cstdlib>
#include <cstring>

namespace velmoria::platform {

XEventThread::XEventThread(std::shared_ptr<XConnection> connection, Handler handler, Ended ended)
    : connection_(std::move(connection)), handler_(std::move(handler)), ended_(std::move(ended)) {
  xcb_connection_t* c = connection_->get();
  wakeWindow_ = xcb_generate_id(c);
  xcb_create_window(c, 0, wakeWindow_, connection_->root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  connection_->flush();
  thread_ = std::thread([this] { run(); });
}

XEventThread::~XEventThread() {
  stop();
  if (thread_.joinable()) thread_.detach();  // only when released by the reader itself
}

void XEventThread::stop() {
  if (stopping_.exchange(true)) {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    return;
  }
  if (thread_.get_id() == std::this_thread::get_id()) return;
  xcb_client_message_event_t wake;
  std::memset(&wake, 0, sizeof wake);
  wake.response_type = XCB_CLIENT_MESSAGE;
  wake.format = 32;
  wake.window = wakeWindow_;
  wake.type = XCB_ATOM_NONE;
  xcb_connection_t* c = connection_->get();
  xcb_send_event(c, 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
  connection_->flush();
  if (thread_.joinable()) thread_.join();
  xcb_destroy_window(c, wakeWindow_);
  connection_->flush();
}

void XEventThread::run() {
  xcb_connection_t* c = connection_->get();
  while (!stopping_.load()) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (event == nullptr) {
      // The connection broke.
      if (!stopping_.load() && ended_) ended_();
      return;
    }
    const bool wake = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                      reinterpret_cast<xcb_client_message_event_t*>(event)->window == wakeWindow_;
    if (!wake && !stopping_.load()) handler_(*event);
    std::free(event);
  }
}

}  // namespace velmoria::platform
