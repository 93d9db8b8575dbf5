#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmoria::platform {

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

}  // namespace DetachedProcess

// The file this process was started from. Throws LaunchError when the
// system does not say.
std::filesystem::path currentExecutable();

}  // namespace velmoria::platform
