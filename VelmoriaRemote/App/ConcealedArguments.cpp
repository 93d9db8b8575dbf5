#include "VelmoriaRemote/App/ConcealedArguments.h"

#include <cstring>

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

ConcealedArguments::ConcealedArguments(int argc, char** argv)
    : argc_(argc > 0 && argv != nullptr ? argc : 0) {
  values_.reserve(static_cast<std::size_t>(argc_));
  for (int i = 0; i < argc_; ++i) values_.emplace_back(argv[i] != nullptr ? argv[i] : "");
  // Copied before anything is overwritten; the strings do not move again,
  // as the vector was sized for them up front.
  for (std::string& value : values_) pointers_.push_back(value.data());
  pointers_.push_back(nullptr);
  concealArguments(argc_, argv, 1);
}

}  // namespace velmoria
