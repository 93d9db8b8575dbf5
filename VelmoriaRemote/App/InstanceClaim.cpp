/*
 * Takes an exclusive lock on a file and wraps the open descriptor in a move-only object, so
 * holding the object is holding the lock. The file is opened, checked and locked in that order,
 * and only a locked descriptor becomes a claim. The file is not removed afterwards: one left by an
 * earlier run blocks nobody, as only the lock counts.
 */
#include "VelmoriaRemote/App/InstanceClaim.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "VelmoriaRemote/App/AppLog.h"

namespace velmoria {

QString InstanceClaim::lockFile(const QString& socketName) {
  return socketName + QStringLiteral(".lock");
}

InstanceClaim::Outcome InstanceClaim::tryClaim(const QString& lockFile, std::optional<InstanceClaim>& claim) {
  const QByteArray path = QFile::encodeName(lockFile);
  // Not following a link: in a shared temporary folder someone else could
  // have put one there.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    appLog().warning(std::string("cannot open the single-instance lock: ") + std::strerror(errno));
    return Outcome::failed;
  }
  struct stat status {};
  // The check is made on the open descriptor, not the path, so it concerns the very file that is
  // locked next.
  if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() || !S_ISREG(status.st_mode)) {
    appLog().warning("the single-instance lock file is not this user's own file");
    ::close(fd);
    return Outcome::failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Outcome::heldElsewhere;
    appLog().warning(std::string("cannot lock the single-instance lock: ") + std::strerror(error));
    return Outcome::failed;
  }
  claim.emplace(InstanceClaim(fd));
  return Outcome::claimed;
}

// The source is left with -1, so its destructor does not close the descriptor and drop the lock.
InstanceClaim::InstanceClaim(InstanceClaim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceClaim& InstanceClaim::operator=(InstanceClaim&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceClaim::~InstanceClaim() {
  // Closing the last descriptor of the open file lets the lock go.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmoria
