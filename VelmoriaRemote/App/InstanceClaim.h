#pragma once

#include <QString>

#include <optional>
#include <string>

namespace velmoria {

// The claim to be the one running program of this user and display: an
// exclusive flock(2) on a lock file beside the single-instance socket, held
// as long as this object (the process's life in the program). The kernel
// holds the lock, so a start learns that another one runs even while that
// one's main thread is busy and answers nothing; and as the lock is taken
// in one step, of two starts at the same moment exactly one wins. The lock
// goes with the process however it ends.
class InstanceClaim {
 public:
  enum class Outcome {
    claimed,        // this process is the one
    heldElsewhere,  // another process holds the claim
    failed,         // no lock file could be opened here (the reason is logged)
  };

  // The lock file of the socket `socketName`.
  static QString lockFile(const QString& socketName);

  // Tries once, without waiting. `claim` receives the claim when it is
  // taken.
  static Outcome tryClaim(const QString& lockFile, std::optional<InstanceClaim>& claim);

  InstanceClaim(InstanceClaim&& other) noexcept;
  InstanceClaim& operator=(InstanceClaim&& other) noexcept;
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;
  ~InstanceClaim();

 private:
  explicit InstanceClaim(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace velmoria
