#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaMirrorHost/Timers/MirrorSessionTimer.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// The admission of a host session's listener connections (candidates)
// until one speaks: each is started and kept until it sends its first
// message, which hands it to the session, or until it closes or stays
// silent past candidateTimeLimit (handshake included), which drops it. Beyond
// maxSilentCandidates the oldest still in its handshake gives way to a new
// one (the oldest of all when every one completed it), so that a flood of
// connections that never speak cannot keep the viewer out of a listener
// open to anyone who can reach its port. Once one was adopted (or the
// session stops) every other is closed, and new ones are refused.
//
// Everything runs on `queue` (the host session's), where the listener's
// connections call; their handlers and the deadlines hold this object
// weakly.
class MirrorHostAdmission : public std::enable_shared_from_this<MirrorHostAdmission> {
 public:
  static constexpr std::size_t maxSilentCandidates = 16;
  static constexpr std::chrono::seconds candidateTimeLimit{10};

  struct Parts {
    std::shared_ptr<platform::DispatchQueue> queue;  // the host session's ("mirror.host")
    MirrorSessionTimers timers;                      // the candidates' deadlines
    // A candidate's first message: the session adopts the candidate (and
    // gives it handlers of its own) or leaves it waiting. On `queue`.
    std::function<void(const std::shared_ptr<MirrorHostChannel>& channel, MirrorMessage message)> spoke;
  };

  static std::shared_ptr<MirrorHostAdmission> create(Parts parts);

  // Destroyed on the queue only: a debug build stops otherwise.
  ~MirrorHostAdmission();
  MirrorHostAdmission(const MirrorHostAdmission&) = delete;
  MirrorHostAdmission& operator=(const MirrorHostAdmission&) = delete;

  // A new connection of the listener: started and kept waiting for its
  // first message, or cancelled once admission closed.
  void add(const std::shared_ptr<MirrorHostChannel>& channel);
  // `adopted` became the session's connection: every other candidate is
  // closed, and admission with them.
  void adopted(const std::shared_ptr<MirrorHostChannel>& adopted);
  // Closes every candidate, and admission with them.
  void close();

 private:
  // A connection that has not spoken yet, and the deadline by which it must.
  struct Candidate {
    std::shared_ptr<MirrorHostChannel> channel;
    std::shared_ptr<MirrorSessionTimer> deadline;
    bool handshakeDone = false;  // it holds the session's values
  };

  explicit MirrorHostAdmission(Parts parts);

  bool waiting(const std::shared_ptr<MirrorHostChannel>& channel) const;
  void drop(std::shared_ptr<MirrorHostChannel> channel);
  void overdue(const std::weak_ptr<MirrorHostChannel>& channel);
  void stateChanged(const std::shared_ptr<MirrorHostChannel>& channel,
                    const platform::NetConnectionState& state);
  void message(const std::shared_ptr<MirrorHostChannel>& channel, MirrorMessage message);
  // Closes the candidates but `kept`.
  void closeAllBut(const std::shared_ptr<MirrorHostChannel>& kept);

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const MirrorSessionTimers timers_;
  const std::function<void(const std::shared_ptr<MirrorHostChannel>& channel, MirrorMessage message)> spoke_;

  std::vector<Candidate> candidates_;
  bool closed_ = false;
};

}  // namespace velmoria
