/*
 * Answers two yes-or-no questions about an X display on a worker thread, so that a caller waits no
 * longer than its timeout on a silent display. A caller's ask() queues a question, or joins one
 * already under way, and waits on a shared future. The loop in run() takes questions one at a
 * time, connects if needed, makes the check and fulfils the promise. Both sides meet in the shared
 * State, under its mutex, while the connection and root window belong to the thread alone. After
 * close(), new questions answer false without reaching the thread.
 */
#include "VelmoriaPlatform/Input/DisplayCapabilities.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "VelmoriaPlatform/Support/XcbConnect.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

namespace velmoria::platform {

// Everything the thread uses; shared with it, so that a thread left behind
// by the destructor still has it.
struct DisplayCapabilities::State {
  std::string display;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Question> waiting;                                  // guarded by mutex
  std::map<Question, std::shared_ptr<std::promise<bool>>> open;  // unanswered, by question; guarded by mutex
  std::map<Question, std::shared_future<bool>> answers;          // guarded by mutex
  bool stopping = false;                                         // guarded by mutex
  bool busy = false;                                             // guarded by mutex
  // Must be joined or detached before State is destroyed, since destroying a joinable std::thread
  // ends the process; close() does one or the other.
  std::thread thread;
  // The thread's own.
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = XCB_NONE;
};

namespace {

// Reuses a working connection and replaces a broken one. On failure `connection` is left null, so
// the next question tries again from scratch.
bool connect(const std::string& display, xcb_connection_t*& connection, xcb_window_t& root) {
  if (connection != nullptr && xcb_connection_has_error(connection) == 0) return true;
  if (connection != nullptr) xcb_disconnect(connection);
  const XServerConnection made = connectToXServer(display);
  connection = made.connection;
  const xcb_screen_t* screen = xcb_connection_has_error(connection) == 0 ? made.screen() : nullptr;
  if (screen == nullptr) {
    // xcb hands back a connection object even when connecting failed, and it still has to be
    // disconnected to be freed.
    xcb_disconnect(connection);
    connection = nullptr;
    return false;
  }
  root = screen->root;
  return true;
}

bool answersWithXTest(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
  if (xtest == nullptr || !xtest->present) return false;
  // The extension's answer is kept by xcb; a round trip shows the display
  // still answers.
  return xReply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) != nullptr;
}

bool readsOnePixel(xcb_connection_t* connection, xcb_window_t root) {
  xcb_generic_error_t* error = nullptr;
  const auto image = xReply(xcb_get_image_reply(
      connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u), &error));
  // A refused request gives a null image and an allocated error, which the caller of xcb must
  // free; freeing null is harmless.
  std::free(error);
  return image && xcb_get_image_data_length(image.get()) > 0;
}

}  // namespace

std::shared_ptr<DisplayCapabilities> DisplayCapabilities::create(const Options& options) {
  auto state = std::make_shared<State>();
  state->display = options.display;
  // The lambda holds its own reference to State, which is what keeps it alive for a detached
  // thread.
  state->thread = std::thread([state] { run(state); });
  return std::shared_ptr<DisplayCapabilities>(new DisplayCapabilities(state, options.timeout));
}

DisplayCapabilities::DisplayCapabilities(std::shared_ptr<State> state, std::chrono::milliseconds timeout)
    : state_(std::move(state)), timeout_(timeout) {}

DisplayCapabilities::~DisplayCapabilities() {
  close();
}

void DisplayCapabilities::close() {
  bool busy = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->stopping = true;
    // Read in the same locked section that sets `stopping`: if it is false here, the thread sees
    // `stopping` when it next takes the lock and starts no check, so the join is short.
    busy = state_->busy;
  }
  state_->wake.notify_all();
  // An idle thread ends at once; a busy one may wait on a display that
  // never answers, and ends once it does.
  if (busy) {
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

bool DisplayCapabilities::inputPostingAvailable() {
  return ask(Question::inputPosting);
}

bool DisplayCapabilities::screenReadable() {
  return ask(Question::screen);
}

bool DisplayCapabilities::ask(Question question) {
  std::shared_future<bool> answer;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    const auto known = state_->answers.find(question);
    if (known != state_->answers.end()) {
      answer = known->second;
    } else {
      auto promise = std::make_shared<std::promise<bool>>();
      answer = promise->get_future().share();
      state_->open[question] = promise;
      state_->answers[question] = answer;
      state_->waiting.push_back(question);
    }
  }
  state_->wake.notify_one();
  // Running out of time does not withdraw the question. With a 500 ms timeout and a stuck display,
  // a call at 0 ms gives up at 500 ms; one at 600 ms joins the same question and waits until 1100
  // ms.
  if (answer.wait_for(timeout_) != std::future_status::ready) return false;
  return answer.get();
}

void DisplayCapabilities::run(const std::shared_ptr<State>& state) {
  while (true) {
    Question question{};
    {
      std::unique_lock lock(state->mutex);
      state->busy = false;
      state->wake.wait(lock, [&] { return state->stopping || !state->waiting.empty(); });
      // Stopping wins over queued questions, which are then left unanswered; their callers wait
      // out the timeout.
      if (state->stopping) break;
      question = state->waiting.front();
      state->waiting.pop_front();
      state->busy = true;
    }
    bool allowed = connect(state->display, state->connection, state->root);
    if (allowed) {
      allowed = question == Question::inputPosting ? answersWithXTest(state->connection)
                                                   : readsOnePixel(state->connection, state->root);
    }
    std::shared_ptr<std::promise<bool>> promise;
    {
      // Later questions ask afresh.
      std::lock_guard lock(state->mutex);
      promise = std::move(state->open[question]);
      state->open.erase(question);
      state->answers.erase(question);
    }
    // Set after the entries are erased, so that a caller woken by this answer who asks again
    // starts a new check instead of finding the old result.
    if (promise) promise->set_value(allowed);
  }
  if (state->connection != nullptr) xcb_disconnect(state->connection);
}

}  // namespace velmoria::platform
