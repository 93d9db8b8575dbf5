/*
 * Adjusts the C library's malloc, capping its arenas and releasing freed pages on request.
 */
#include "VelmoriaPlatform/Support/ProcessMemory.h"

#include <malloc.h>

namespace velmoria::platform {

void limitMallocArenas(int arenas) {
  if (arenas > 0) mallopt(M_ARENA_MAX, arenas);
}

void returnFreedMemory() {
  malloc_trim(0);
}

}  // namespace velmoria::platform
