/*
 * Writes each log line that reaches the minimum level to one destination: the sink if one is set,
 * else the systemd journal, else standard error. The minimum and the journal choice come from the
 * environment when the state is first used. A mutex is held for the whole write, so lines from
 * several threads go out one after another.
 */
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Support/LogState.h"

#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace velmoria::platform {
namespace {

// Syslog counts downwards, a lower number being more severe, which is the reverse of LogLevel.
int syslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return 7;
    case LogLevel::info:
      return 6;
    case LogLevel::warning:
      return 4;
    case LogLevel::error:
      return 3;
  }
  return 6;
}

// The match is exact, so "DEBUG" gives info like any other unknown text.
LogLevel levelFromEnvironment() {
  const char* value = std::getenv("VELMORIA_LOG");
  if (value == nullptr) return LogLevel::info;
  const std::string_view text(value);
  if (text == "debug") return LogLevel::debug;
  if (text == "warning") return LogLevel::warning;
  if (text == "error") return LogLevel::error;
  return LogLevel::info;
}

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it connected
// to the journal; only when that is our standard error do lines go to the
// journal directly (with their priority) instead of as plain text.
bool standardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  if (fstat(STDERR_FILENO, &status) != 0) return false;
  // Child processes inherit the variable even when their standard error was redirected, so the
  // stream itself has to match.
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

}  // namespace

// The language constructs a local static once, even when several threads log their first line
// together.
LogState& logState() {
  // Process-wide by nature: every layer writes to the one destination.
  static LogState instance(levelFromEnvironment(), standardErrorIsJournal());
  return instance;
}

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::warning:
      return "warning";
    case LogLevel::error:
      return "error";
  }
  return "info";
}

bool LogWriter::enabled(LogLevel level) {
  // Takes no lock, so a refused line costs little more than an atomic load. With the minimum at
  // warning (2), info (1) is refused and error (3) passes.
  return static_cast<int>(level) >= logState().minimum.load(std::memory_order_relaxed);
}

void LogWriter::write(LogLevel level, std::string_view module, std::string_view line) {
  if (!enabled(level)) return;
  auto& s = logState();
  std::lock_guard lock(s.mutex);
  // The sink runs under the mutex, which is not recursive, so it must not write a log line itself.
  if (s.sink) {
    s.sink(level, module, line);
    return;
  }
  if (s.journal) {
    // The journal call formats with %s, which needs a terminating null that a string_view does not
    // promise.
    const std::string message(line);
    const std::string moduleText(module);
    sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%d", syslogPriority(level), "VELMORIA_MODULE=%s",
                    moduleText.c_str(), nullptr);
    return;
  }
  std::fprintf(stderr, "velmoria %.*s [%.*s] %.*s\n", static_cast<int>(logLevelName(level).size()),
               logLevelName(level).data(), static_cast<int>(module.size()), module.data(),
               static_cast<int>(line.size()), line.data());
}

}  // namespace velmoria::platform
