/*
 * Runs a private GLib main context on its own thread and hands work to it as GLib sources. Each
 * source owns a heap copy of its function, which runOnce calls and deleteWork frees when the
 * source goes, whether or not it ran. The constructor returns once the loop is running, and the
 * destructor quits it and lets the thread drain what is ready.
 */
#include "VelmoriaPlatform/Power/GLibLoopThread.h"

#include <pthread.h>

#include <future>
#include <utility>

namespace velmoria::platform {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

GLibTimeout& GLibTimeout::operator=(GLibTimeout&& other) noexcept {
  if (this != &other) {
    cancel();
    source_ = std::exchange(other.source_, nullptr);
  }
  return *this;
}

void GLibTimeout::cancel() {
  if (source_ == nullptr) return;
  // Destroying a source that has already fired does no harm. The unref drops the reference that
  // after left with this object.
  g_source_destroy(source_);
  g_source_unref(source_);
  source_ = nullptr;
}

GLibLoopThread::GLibLoopThread(std::string name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  // The thread holds references of its own, so context and loop survive when the object is
  // destroyed on the loop thread and the thread runs on a little longer.
  GMainContext* context = g_main_context_ref(context_);
  GMainLoop* loop = g_main_loop_ref(loop_);
  std::promise<void> running;
  std::future<void> started = running.get_future();
  thread_ = std::thread(
      [context, loop, finished = finished_, name = std::move(name), running = std::move(running)]() mutable {
        // Linux allows thread names of 15 characters plus the terminator and rejects longer ones
        // outright.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        // GLib delivers D-Bus signals and replies to the context that is the thread's default when
        // they are set up.
        g_main_context_push_thread_default(context);
        // Reported from inside the loop: a quit that came before g_main_loop_run
        // would be forgotten by it.
        GSource* announce = g_idle_source_new();
        g_source_set_priority(announce, G_PRIORITY_HIGH);
        g_source_set_callback(announce, runOnce,
                              new std::function<void()>([&running] { running.set_value(); }), deleteWork);
        g_source_attach(announce, context);
        g_source_unref(announce);
        g_main_loop_run(loop);
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
        DispatchThreadReaper::markFinished(finished);
      });
  started.wait();
}

GLibLoopThread::~GLibLoopThread() {
  g_main_loop_quit(loop_);
  if (isCurrent()) {
    // Released on its own thread, which cannot join itself: the thread ends
    // after this, detached, and the process's exit waits for it.
    DispatchThreadReaper::adopt(std::move(thread_), finished_);
  } else {
    thread_.join();
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

bool GLibLoopThread::isCurrent() const {
  return g_main_context_is_owner(context_);
}

void GLibLoopThread::invoke(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  // Idle sources normally run at a lower priority; this one ranks work equal with timeouts and
  // D-Bus events, so that a busy loop does not hold it back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runOnce, new std::function<void()>(std::move(work)), deleteWork);
  g_source_attach(source, context_);
  g_source_unref(source);
}

void GLibLoopThread::sync(const std::function<void()>& work) {
  // Queuing from the loop thread would wait for itself for ever.
  if (isCurrent()) {
    work();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // Capturing by reference works because the caller stays blocked in get until the work has
  // finished. get also rethrows what the work threw.
  invoke([&work, &done] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

GLibTimeout GLibLoopThread::after(std::chrono::milliseconds delay, std::function<void()> work) {
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
  g_source_set_callback(source, runOnce, new std::function<void()>(std::move(work)), deleteWork);
  g_source_attach(source, context_);
  // The creating reference is not dropped here but passes to the GLibTimeout, which can then still
  // cancel after the context has let the source go.
  return GLibTimeout(source);
}

}  // namespace velmoria::platform
