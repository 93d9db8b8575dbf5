/*
 * Turns libpulse's asynchronous calls into blocking ones. Each public call goes through
 * onDefaultSink(), which takes the mutex, reuses or opens a Connection, queries the default sink
 * and then runs the caller's action on it. A Connection starts a request, sleeps on the mainloop
 * and is woken by callbacks that fill a query object on the caller's stack, so a request must be
 * finished or cancelled before that object goes away. Failures travel as an AudioFailure through
 * out-parameters and become an AudioError only in onDefaultSink(), after a broken connection has
 * been dropped.
 */
#include "VelmoriaPlatform/Audio/OutputVolume.h"

#include <sys/time.h>
#include <cmath>
#include <functional>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include "VelmoriaPlatform/Audio/AudioError.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

namespace {

const Logger& logger() {
  static const Logger instance("audio");
  return instance;
}

// The server resolves this name to its current default sink, which saves a
// round trip for the server information.
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";

void setFailure(AudioFailure* out, AudioFailure failure) {
  if (out) *out = failure;
}

bool contextAlive(pa_context* context) {
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
}

// Filled by onSinkInfo on the mainloop thread and read by the waiting caller, both under the loop
// lock. `finished` means the answer is complete, `found` that it held a sink.
struct SinkQuery {
  bool finished = false;
  bool found = false;
  std::string name;
  pa_cvolume volume{};
  bool muted = false;
  pa_threaded_mainloop* loop = nullptr;
};

struct SuccessQuery {
  bool finished = false;
  bool success = false;
  pa_threaded_mainloop* loop = nullptr;
};

// A list callback: libpulse calls it with the sink and eol 0, then once more with no sink and eol
// positive. On an error eol is negative and no sink comes, so `found` stays false. Either end
// wakes the waiter.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<SinkQuery*>(userdata);
  if (info) {
    query->found = true;
    // Copied, because libpulse owns `info` and keeps it valid only during the callback.
    query->name = info->name ? info->name : "";
    query->volume = info->volume;
    query->muted = info->mute != 0;
  }
  if (eol != 0) {
    query->finished = true;
    pa_threaded_mainloop_signal(query->loop, 0);
  }
}

void onSuccess(pa_context*, int success, void* userdata) {
  auto* query = static_cast<SuccessQuery*>(userdata);
  query->success = success != 0;
  query->finished = true;
  pa_threaded_mainloop_signal(query->loop, 0);
}

}  // namespace

// One context on its own mainloop thread. Every member function is called
// with the mainloop lock held, except open() and the destructor.
class OutputVolume::Connection {
 public:
  static std::unique_ptr<Connection> open(const std::string& server, std::chrono::milliseconds timeout,
                                          AudioFailure* failure) {
    std::unique_ptr<Connection> connection(new Connection(timeout));
    // Without a running loop thread no callback would arrive, so this is checked before anything
    // waits.
    if (!connection->loop_ || pa_threaded_mainloop_start(connection->loop_) < 0) {
      setFailure(failure, AudioFailure::noServer);
      return nullptr;
    }
    pa_threaded_mainloop_lock(connection->loop_);
    const bool ready = connection->connect(server, failure);
    pa_threaded_mainloop_unlock(connection->loop_);
    // Returning here destroys the half-open connection. Its destructor takes the loop lock and
    // joins the thread, so the lock has to be released before this line.
    if (!ready) return nullptr;
    return connection;
  }

  ~Connection() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (context_) {
      // Cleared first, because disconnecting changes the state and would otherwise call onState on
      // an object being destroyed.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    // Stopping waits for the loop thread to end, and that thread needs the lock to get there, so
    // stop comes after unlock.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  bool alive() const { return context_ && contextAlive(context_); }
  bool ready() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

  // The default sink's name, level and mute.
  bool querySink(SinkQuery& query, AudioFailure* failure) {
    query.loop = loop_;
    pa_operation* operation = pa_context_get_sink_info_by_name(context_, kDefaultSink, onSinkInfo, &query);
    if (!finish(
            operation, [&] { return query.finished; }, failure))
      return false;
    if (!query.found) {
      // The request ended without a sink. The context's last error tells a server with no default
      // sink from one that refused to answer.
      setFailure(failure, pa_context_errno(context_) == PA_ERR_NOENTITY ? AudioFailure::noDefaultSink
                                                                        : AudioFailure::operationFailed);
      return false;
    }
    return true;
  }

  bool setVolume(const std::string& sink, const pa_cvolume& volume, AudioFailure* failure) {
    SuccessQuery query;
    query.loop = loop_;
    pa_operation* operation =
        pa_context_set_sink_volume_by_name(context_, sink.c_str(), &volume, onSuccess, &query);
    return confirm(operation, query, failure);
  }

  bool setMute(const std::string& sink, bool muted, AudioFailure* failure) {
    SuccessQuery query;
    query.loop = loop_;
    pa_operation* operation =
        pa_context_set_sink_mute_by_name(context_, sink.c_str(), muted ? 1 : 0, onSuccess, &query);
    return confirm(operation, query, failure);
  }

 private:
  explicit Connection(std::chrono::milliseconds timeout)
      : timeout_(timeout), loop_(pa_threaded_mainloop_new()) {}

  static void onState(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<Connection*>(userdata)->loop_, 0);
  }

  static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* connection = static_cast<Connection*>(userdata);
    connection->expired_ = true;
    pa_threaded_mainloop_signal(connection->loop_, 0);
  }

  // Leaves a failed context in place for the destructor to release. An empty server string is
  // passed as null, which makes libpulse choose its default, and NOAUTOSPAWN keeps it from
  // starting a server of its own.
  bool connect(const std::string& server, AudioFailure* failure) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Velmoria");
    if (!context_) {
      setFailure(failure, AudioFailure::noServer);
      return false;
    }
    pa_context_set_state_callback(context_, onState, this);
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
      setFailure(failure, AudioFailure::noServer);
      return false;
    }
    const auto state = [&] { return pa_context_get_state(context_); };
    // The states between connecting and ready count as good, so the wait goes on through them and
    // ends at ready or at a failure.
    const bool settled =
        waitUntil([&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); });
    if (state() == PA_CONTEXT_READY) return true;
    // Settled but not ready means that the context failed; not settled means that the time ran out
    // first.
    setFailure(failure, settled ? AudioFailure::noServer : AudioFailure::timedOut);
    return false;
  }

  // Waits, at most the timeout, until `done` holds or the context fails.
  // False when the time ran out.
  bool waitUntil(const std::function<bool()>& done) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval when{};
    pa_gettimeofday(&when);
    // The timeout is converted to microseconds: 2000ms becomes 2000000. Each wait starts a timeout
    // of its own, so a setter that has to connect first can spend it three times: on connecting,
    // on the query and on the change.
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout_.count()) * PA_USEC_PER_MSEC);
    // Reset for each wait, since the flag may still be set from an earlier one on this connection.
    expired_ = false;
    pa_time_event* timer = api->time_new(api, &when, onTimer, this);
    bool settled = true;
    // State changes, answers and the timer all signal the same condition, so each wake-up checks
    // everything again. `done` comes first: an answer that arrives together with the timer still
    // counts.
    while (!done()) {
      // This leaves `settled` true, so a true result does not mean that `done` holds; callers
      // check that themselves.
      if (context_ && !contextAlive(context_)) break;
      if (expired_) {
        settled = false;
        break;
      }
      // Releases the loop lock while it sleeps and takes it again before it returns. Without that
      // the loop thread could not run the callbacks that end the wait.
      pa_threaded_mainloop_wait(loop_);
    }
    // Freed while the lock is still held, so a late expiry cannot mark the next wait as timed out.
    api->time_free(timer);
    return settled;
  }

  // Waits for one operation; on a lost connection or a timeout it is
  // cancelled, so that its callback never sees the caller's freed query.
  bool finish(pa_operation* operation, const std::function<bool()>& done, AudioFailure* failure) {
    // libpulse returns no operation when it could not even send the request, for instance on a
    // context that has already failed.
    if (!operation) {
      setFailure(failure,
                 contextAlive(context_) ? AudioFailure::operationFailed : AudioFailure::connectionLost);
      return false;
    }
    const bool settled = waitUntil(done);
    const bool finished = done();
    // The query lives on the caller's stack and is gone soon after a false return. Unref alone
    // would not stop the callback.
    if (!finished) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (finished) return true;
    setFailure(failure, !contextAlive(context_) ? AudioFailure::connectionLost
                        : settled               ? AudioFailure::operationFailed
                                                : AudioFailure::timedOut);
    return false;
  }

  // A finished request may still have been refused, so the success flag is checked apart from the
  // wait.
  bool confirm(pa_operation* operation, SuccessQuery& query, AudioFailure* failure) {
    if (!finish(
            operation, [&] { return query.finished; }, failure))
      return false;
    if (query.success) return true;
    setFailure(failure, pa_context_errno(context_) == PA_ERR_NOENTITY ? AudioFailure::noDefaultSink
                                                                      : AudioFailure::operationFailed);
    return false;
  }

  std::chrono::milliseconds timeout_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool expired_ = false;
};

namespace {

// Holds the mainloop lock of one connection for a scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// After these the connection is dropped, so that the next call starts afresh.
bool dropsConnection(AudioFailure failure) {
  return failure == AudioFailure::connectionLost || failure == AudioFailure::timedOut;
}

}  // namespace

OutputVolume::OutputVolume(std::string server, std::chrono::milliseconds timeout)
    : server_(std::move(server)), timeout_(timeout) {}

OutputVolume::~OutputVolume() {
  close();
}

// Waits for a call in progress, then takes the connection out under the mutex and destroys it
// after the mutex is released, so ending its thread holds up no other caller. A second close()
// finds nothing to destroy.
void OutputVolume::close() {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard guard(mutex_);
    closed_ = true;
    connection = std::move(connection_);
  }
}

// Needs mutex_ held. Returns the open connection if it is still ready, otherwise a new one, or
// null with the reason set.
OutputVolume::Connection* OutputVolume::connect(AudioFailure* failure) {
  if (connection_) {
    bool ready;
    {
      LoopLock lock(connection_->loop());
      ready = connection_->ready();
    }
    if (ready) return connection_.get();
    // The loop lock was released with the block above, as the destructor takes it again. The old
    // thread has ended before a new one starts.
    connection_.reset();
  }
  connection_ = Connection::open(server_, timeout_, failure);
  return connection_.get();
}

// `act(connection, query, &reason)` runs under the loop lock once the sink is
// known. On failure a lost connection is dropped, so that the next call opens
// a new one, and the reason is thrown.
template <class Act>
void OutputVolume::onDefaultSink(Act act) {
  std::unique_ptr<Connection> dropped;  // closed outside the lock of the loop
  // The mutex, not the loop lock, keeps calls apart: the loop lock is given up during each wait.
  // `dropped` is declared before the guard and so destroyed after it, once the mutex is free
  // again.
  std::lock_guard guard(mutex_);
  AudioFailure reason = AudioFailure::noServer;
  bool done = false;
  // After close() no connection is tried and `reason` keeps its initial noServer, which is what
  // later calls throw.
  if (Connection* connection = closed_ ? nullptr : connect(&reason)) {
    LoopLock lock(connection->loop());
    SinkQuery query;
    if (connection->querySink(query, &reason)) done = act(*connection, query, &reason);
  }
  if (done) {
    lastFailure_.reset();
    return;
  }
  if (dropsConnection(reason)) dropped = std::move(connection_);
  // Logged only when the reason differs from the last one. Two calls in a row with noServer log
  // once; a success between them clears the memory, and the second is logged again.
  if (lastFailure_ != reason) {
    logger().warning(std::string("output volume: ") + describe(reason));
    lastFailure_ = reason;
  }
  throw AudioError(reason);
}

OutputVolumeState OutputVolume::read() {
  OutputVolumeState state;
  onDefaultSink([&](Connection&, const SinkQuery& query, AudioFailure*) {
    // The loudest channel stands for the whole sink: channels at 32768 and 16384 read as 0.5,
    // since PA_VOLUME_NORM is 65536. A sink amplified beyond normal reads above 1.
    state = OutputVolumeState{query.name, static_cast<double>(pa_cvolume_max(&query.volume)) / PA_VOLUME_NORM,
                              query.muted};
    return true;
  });
  return state;
}

// Tries a full read, so it can block like one, and answers false for any failure, not only for a
// missing sink.
bool OutputVolume::settable() {
  try {
    read();
    return true;
  } catch (const AudioError&) {
    return false;
  }
}

void OutputVolume::setLevel(double level) {
  // Checked before the clamp, which cannot be relied on to bring NaN into range, and before any
  // contact with the server.
  if (std::isnan(level)) throw AudioError(AudioFailure::operationFailed);
  const double clamped = std::min(std::max(level, 0.0), 1.0);
  // 0.5 becomes 32768; a level of 1.7 is clamped to 1 and becomes 65536.
  const auto target = static_cast<pa_volume_t>(std::llround(clamped * PA_VOLUME_NORM));

  onDefaultSink([&](Connection& connection, const SinkQuery& query, AudioFailure* reason) {
    // Scaling keeps the balance between the channels.
    pa_cvolume volume = query.volume;
    // The loudest channel gets the target and the others follow in proportion: 65536 and 32768
    // scaled to 32768 give 32768 and 16384.
    pa_cvolume_scale(&volume, target);
    // Addressed by the name just read, not by the default alias, so the volume goes to the sink it
    // was computed from even if the default changes in between.
    return connection.setVolume(query.name, volume, reason);
  });
}

void OutputVolume::setMuted(bool muted) {
  onDefaultSink([&](Connection& connection, const SinkQuery& query, AudioFailure* reason) {
    return connection.setMute(query.name, muted, reason);
  });
}

}  // namespace velmoria::platform
