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

}  // namespace velmoria
