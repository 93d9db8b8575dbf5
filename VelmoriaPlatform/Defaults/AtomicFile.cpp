/*
 * Replaces files through a temporary sibling and creates private folders. A write passes through
 * fixed stages: create the folder, fill and flush the temporary file, close it, rename it, flush
 * the folder. Each failing stage throws through one helper, and the TemporaryFile destructor then
 * cleans up whatever the stage left.
 */
#include "VelmoriaPlatform/Defaults/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace velmoria::platform {
namespace {

[[noreturn]] void fail(const char* step, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(step, path, std::error_code(error, std::generic_category()));
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target)
      : path_((target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string()) {
    // mkstemp overwrites the six X characters in path_ with the name it chose, so path() is the
    // real name from here on; "defaults.json" becomes ".defaults.json." plus six characters. If it
    // fails, the constructor throws and the destructor does not run.
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) fail("cannot create a temporary file", target, errno);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Closing reports the last write errors of some file systems.
  int close() {
    const int result = ::close(fd_);
    // Cleared even when closing failed, so the destructor does not close the same number again,
    // which might by then belong to another file.
    fd_ = -1;
    return result;
  }
  void renamed() { renamed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

void writeAll(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("cannot write the temporary file", path, errno);
    }
    // A write may take only part of the data; the loop continues with the rest.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the folder", folder, errno);
  const int result = ::fsync(fd);
  // Saved before closing, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (result != 0) fail("cannot flush the folder", folder, error);
}

}  // namespace

void createFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder) {
    partial /= part;
    // EEXIST is also reported for a plain file, so it only means "go on"; the check after the loop
    // decides whether the final path is a folder.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    fail("cannot create the folder", partial, errno);
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) fail("cannot read the folder", folder, errno);
  if (!S_ISDIR(status.st_mode)) fail("not a folder", folder, ENOTDIR);
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view data) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  createFolders(folder);
  TemporaryFile temporary(folder / path.filename());
  writeAll(temporary.fd(), data, path);
  // The flush must come before the rename; otherwise a power loss could leave the new name
  // pointing to contents that never reached the disk.
  if (::fsync(temporary.fd()) != 0) fail("cannot flush the temporary file", path, errno);
  if (temporary.close() != 0) fail("cannot close the temporary file", path, errno);
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) fail("cannot replace the file", path, errno);
  // From here the temporary name no longer belongs to this object, so the destructor must not
  // unlink it.
  temporary.renamed();
  syncFolder(folder);
}

}  // namespace velmoria::platform
