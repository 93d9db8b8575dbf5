// velmoria-remote: starts the program with its arguments out of sight.
//
// A process's arguments can be read by every local user in
// /proc/<pid>/cmdline for as long as it runs, and an invitation link carries
// its session's key. The program proper (velmoria-remote-app, beside this
// file) takes its arguments out of sight first thing in main, but the system
// loads some 150 libraries for it before main runs: a fifth of a second and
// more in which the key could be read. This launcher is linked statically
// and runs at once: it puts the arguments into a file in memory, overwrites
// them in place and hands the program the file's descriptor
// ("--arguments-fd=N") instead.
//
// Only the C library, and nothing that allocates before the arguments are
// gone.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr char programName[] = "velmoria-remote-app";

void fail(const char* what) {
  std::fprintf(stderr, "velmoria-remote: %s: %s\n", what, std::strerror(errno));
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments first: each with its terminating zero, in order, then out
  // of sight whatever happens next.
  int file = -1;
  if (argc > 1) {
    file = ::memfd_create("velmoria-remote-arguments", 0);
    bool written = file >= 0;
    for (int i = 1; written && i < argc; ++i) written = writeAll(file, argv[i], std::strlen(argv[i]) + 1);
    for (int i = 1; i < argc; ++i) {
      volatile char* text = argv[i];
      for (std::size_t j = 0; text[j] != '\0'; ++j) text[j] = '\0';
    }
    if (!written || ::lseek(file, 0, SEEK_SET) != 0) {
      fail("cannot pass the arguments on");
      return 127;
    }
  }

  // The program beside this launcher.
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    fail("cannot find the program");
    return 127;
  }
  path[length] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || static_cast<std::size_t>(slash + 1 - path) + sizeof programName > sizeof path) {
    errno = ENAMETOOLONG;
    fail("cannot find the program");
    return 127;
  }
  std::memcpy(slash + 1, programName, sizeof programName);

  char descriptorArgument[32] = "";
  if (file >= 0) std::snprintf(descriptorArgument, sizeof descriptorArgument, "--arguments-fd=%d", file);
  char* programArguments[] = {argv[0], file >= 0 ? descriptorArgument : nullptr, nullptr};
  ::execv(path, programArguments);
  fail(path);
  return 127;
}
