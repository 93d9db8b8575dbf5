/*
 * Runs a reader thread that blocks in xcb_wait_for_event and passes events to the handler until it
 * is told to stop or the connection breaks. The thread and the object share a Reader, so either
 * can go first. Stopping sets a flag and then sends a client message to the reader's own window,
 * because the blocked wait looks at no flag.
 */
#include "VelmoriaPlatform/Capture/XEventThread.h"

#include <cstdlib>
#include <cstring>

namespace velmoria::platform {

XEventThread::XEventThread(std::shared_ptr<XConnection> connection, Handler handler, Ended ended)
    : reader_(std::make_shared<Reader>()) {
  reader_->connection = std::move(connection);
  reader_->handler = std::move(handler);
  reader_->ended = std::move(ended);
  xcb_connection_t* c = reader_->connection->get();
  reader_->wakeWindow = xcb_generate_id(c);
  xcb_create_window(c, 0, reader_->wakeWindow, reader_->connection->root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  reader_->connection->flush();
  thread_ = std::thread([reader = reader_] { run(reader); });
}

XEventThread::~XEventThread() {
  stop();
  // Only when released by the reader itself, which ends as soon as the
  // handler it is in returns and holds its own share of what it uses.
  if (thread_.joinable()) thread_.detach();
}

void XEventThread::stop() {
  const bool first = !reader_->stopping.exchange(true);
  if (!thread_.joinable() || isCurrent()) return;
  // Only the first call sends the wake event. If that call came from a handler, a later one from
  // another thread needs no event, since the reader checks the flag when the handler returns.
  if (first) {
    xcb_client_message_event_t wake;
    std::memset(&wake, 0, sizeof wake);
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = reader_->wakeWindow;
    wake.type = XCB_ATOM_NONE;
    xcb_send_event(reader_->connection->get(), 0, reader_->wakeWindow, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&wake));
    reader_->connection->flush();
  }
  thread_.join();
}

void XEventThread::run(const std::shared_ptr<Reader>& reader) {
  xcb_connection_t* c = reader->connection->get();
  while (!reader->stopping.load()) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (event == nullptr) {
      // The connection broke.
      if (!reader->stopping.load() && reader->ended) reader->ended();
      return;
    }
    // Events made by SendEvent carry the top bit in their type: 33 arrives as 161, and masking
    // with 0x7f gives 33 again.
    const bool wake = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                      reinterpret_cast<xcb_client_message_event_t*>(event)->window == reader->wakeWindow;
    if (!wake && !reader->stopping.load()) reader->handler(*event);
    std::free(event);
  }
  xcb_destroy_window(c, reader->wakeWindow);
  xcb_flush(c);
}

}  // namespace velmoria::platform
