#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueueState.h"
#include "VelmoriaPlatform/Dispatch/DispatchThreadReaper.h"
#include "VelmoriaPlatform/Dispatch/DispatchTimer.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Dispatch/QueueBoundary.h"

#include <asio/post.hpp>

#include <pthread.h>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace velmoria::platform {

namespace {
thread_local DispatchQueueState* currentState = nullptr;

// Runs the queue's handlers until the queue stops. An exception thrown by a
// handler leaves run() without stopping the context, so running it again
// carries on with the next handler.
void runHandlers(DispatchQueueState& state) {
  for (;;) {
    try {
      state.context.run();
      return;
    } catch (...) {
      taskThrew(state.label);
    }
  }
}

void runQueue(std::shared_ptr<DispatchQueueState> state, const DispatchThreadReaper::FinishedFlag& finished) {
  // Thread names are capped at 15 characters; the label's tail tells queues apart best.
  std::string name = state->label.size() > 15 ? state->label.substr(state->label.size() - 15) : state->label;
  pthread_setname_np(pthread_self(), name.c_str());
  DispatchQueueState::setCurrent(state.get());
  runHandlers(*state);
  DispatchQueueState::setCurrent(nullptr);
  // This may be the last reference: pending work is destroyed here.
  state.reset();
  DispatchThreadReaper::markFinished(finished);
}
}  // namespace

DispatchQueueState* DispatchQueueState::current() {
  return currentState;
}
void DispatchQueueState::setCurrent(DispatchQueueState* state) {
  currentState = state;
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label) {
  auto state = std::make_shared<DispatchQueueState>(std::move(label));
  std::shared_ptr<DispatchQueue> queue(new DispatchQueue(state));
  state->owner = queue;
  state->finished = std::make_shared<std::atomic<bool>>(false);
  state->thread = std::thread(runQueue, state, state->finished);
  return queue;
}

DispatchQueue::DispatchQueue(std::shared_ptr<DispatchQueueState> state) : state_(std::move(state)) {}

DispatchQueue::~DispatchQueue() {
  state_->guard.reset();
  state_->context.stop();
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    // Released by one of its own tasks: the thread ends once that task returns.
    DispatchThreadReaper::adopt(std::move(state_->thread), state_->finished);
  } else {
    state_->thread.join();
  }
}

const std::string& DispatchQueue::label() const {
  return state_->label;
}

void DispatchQueue::async(std::function<void()> work) {
  asio::post(state_->context, std::move(work));
}

void DispatchQueue::sync(const std::function<void()>& work) {
  if (isCurrent()) {
    work();
    return;
  }
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr error;
  asio::post(state_->context, [&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();  // rethrown to the waiting caller below
    }
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  });
  std::unique_lock lock(mutex);
  finished.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

std::shared_ptr<DispatchWorkItem> DispatchQueue::after(DispatchDuration delay, std::function<void()> work) {
  return after(dispatchNow() + delay, std::move(work));
}

std::shared_ptr<DispatchWorkItem> DispatchQueue::after(DispatchTime deadline, std::function<void()> work) {
  auto item = std::make_shared<DispatchWorkItem>(std::move(work), state_);
  item->arm(state_->context, deadline);
  return item;
}

std::shared_ptr<DispatchTimer> DispatchQueue::makeTimer(std::function<void()> handler) {
  return std::make_shared<DispatchTimer>(std::move(handler), state_);
}

bool DispatchQueue::isCurrent() const {
  return currentState == state_.get();
}

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
  return currentState ? currentState->owner.lock() : nullptr;
}

asio::io_context& DispatchQueue::context() {
  return state_->context;
}

}  // namespace velmoria::platform
