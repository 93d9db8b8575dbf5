#pragma once

#include <string>
#include <string_view>

namespace velmoria::platform {

enum class LogLevel { debug = 0, info = 1, warning = 2, error = 3 };

std::string_view logLevelName(LogLevel level);

// Where log lines go. By default: standard error, or the systemd journal
// (through sd-journal, with the priority and the module as fields) when the
// process runs under systemd with its standard error connected to the
// journal. The lowest level written is read once from VELMORIA_LOG
// ("debug", "info", "warning", "error"; "info" when unset).
//
// Nothing secret may be handed to a logger: no key, pre-shared key, pair
// secret or invitation link, in any encoding.
class LogWriter {
 public:
  static void write(LogLevel level, std::string_view module, std::string_view line);
  static bool enabled(LogLevel level);
};

// A named logger for one module ("net", "capture", "mirror.host", ...).
class Logger {
 public:
  explicit Logger(std::string module) : module_(std::move(module)) {}

  const std::string& module() const { return module_; }

  void debug(std::string_view line) const { LogWriter::write(LogLevel::debug, module_, line); }
  void info(std::string_view line) const { LogWriter::write(LogLevel::info, module_, line); }
  void warning(std::string_view line) const { LogWriter::write(LogLevel::warning, module_, line); }
  void error(std::string_view line) const { LogWriter::write(LogLevel::error, module_, line); }

 private:
  std::string module_;
};

}  // namespace velmoria::platform
