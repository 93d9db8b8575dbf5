#include "VelmoriaRemote/App/ConcealedArguments.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace velmoria {

void concealArguments(int argc, char** argv, int from) {
  for (int i = from; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    // volatile: the writes are the whole point, and the compiler sees no
    // later read of them.
    volatile char* text = argv[i];
    const std::size_t length = std::strlen(argv[i]);
    for (std::size_t j = 0; j < length; ++j) text[j] = '\0';
  }
}

namespace {

constexpr std::string_view descriptorOption = "--arguments-fd=";

// The descriptor named by the launcher's one argument, or -1.
int launcherDescriptor(int argc, char** argv) {
  if (argc != 2 || argv[1] == nullptr) return -1;
  const std::string_view argument(argv[1]);
  if (!argument.starts_with(descriptorOption)) return -1;
  const std::string_view digits = argument.substr(descriptorOption.size());
  int descriptor = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), descriptor);
  if (error != std::errc() || end != digits.data() + digits.size() || descriptor <= STDERR_FILENO) return -1;
  return descriptor;
}

}  // namespace

std::vector<std::string> ConcealedArguments::fromDescriptor(int descriptor) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) break;  // a last argument cut short is left out
    arguments.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

ConcealedArguments::ConcealedArguments(int argc, char** argv)
    : argc_(argc > 0 && argv != nullptr ? argc : 0) {
  if (const int descriptor = launcherDescriptor(argc_, argv); descriptor >= 0) {
    values_.emplace_back(argv[0] != nullptr ? argv[0] : "");
    for (std::string& argument : fromDescriptor(descriptor)) values_.push_back(std::move(argument));
    argc_ = static_cast<int>(values_.size());
  } else {
    values_.reserve(static_cast<std::size_t>(argc_));
    for (int i = 0; i < argc_; ++i) values_.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  // Copied before anything is overwritten; the strings do not move again,
  // as the vector was sized for them up front.
  for (std::string& value : values_) pointers_.push_back(value.data());
  pointers_.push_back(nullptr);
  concealArguments(argv != nullptr ? argc : 0, argv, 1);
}

}  // namespace velmoria
