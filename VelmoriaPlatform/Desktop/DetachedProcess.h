#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmoria::platform {

class DispatchQueue;

// How a program started with DetachedProcess::startWatched ended.
struct DetachedExit {
  enum class Kind {
    exited,     // it ended with the exit status `value`
    signalled,  // the signal `value` ended it
    unknown,    // whatever waited for it went before it could tell
  };
  Kind kind = Kind::unknown;
  int value = 0;

  // It ended with exit status 0.
  bool succeeded() const { return kind == Kind::exited && value == 0; }
  bool operator==(const DetachedExit&) const = default;
};

// Starting other programs (and this one again) so that they live on their
// own: each runs in a session of its own, is never this process's child (so
// never its zombie) and outlives it. Arguments are handed over as they are,
// one argv element each; nothing goes through a shell. The program gets this
// process's environment, standard output and error, /dev/null as input, and
// no other open descriptor.
namespace DetachedProcess {

// Starts `argv[0]` (looked up on PATH unless it holds a "/") with `argv`.
// Returns once it runs. Throws LaunchError when it cannot be started, and
// std::invalid_argument for an empty `argv`.
void start(const std::vector<std::string>& argv);

// As start(), but the program starts only once this process has ended: a
// small detached waiter is left behind that starts it then. Returns at once;
// a program that is missing is reported here (LaunchError), one that fails
// to start after this process has gone is not reported.
void startAfterExit(const std::vector<std::string>& argv);

// As start(), and tells how the program ended: once it has, `ended` runs as
// a task of `queue`, once. A small waiter, detached as well and holding
// none of this process's descriptors, waits for the program and passes its
// end on through a pipe, which `queue` reads without blocking; so this
// process never waits, and has no child. Released first, `queue` drops
// the word; the program runs on all the same. A program that cannot be
// started throws here, as with start(), and `ended` is not called.
void startWatched(const std::vector<std::string>& argv, const std::shared_ptr<DispatchQueue>& queue,
                  std::function<void(DetachedExit)> ended);

}  // namespace DetachedProcess

// The file this process was started from. Throws LaunchError when the
// system does not say.
std::filesystem::path currentExecutable();

}  // namespace velmoria::platform
