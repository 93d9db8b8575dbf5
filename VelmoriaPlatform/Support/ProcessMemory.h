#pragma once

namespace velmoria::platform {

// How a process of ours holds its memory over a long life of sessions, each
// of which starts threads and allocates and frees large blocks (an encoder's
// pictures, a capture's buffers).

// How many malloc arenas the process keeps. The C library gives a thread
// that meets every arena busy an arena of its own, up to eight per core, and
// an arena keeps the pages it once held: over a day of sessions the resident
// memory grew to dozens of arenas' worth of pages held for nothing.
inline constexpr int kMallocArenas = 2;

// Caps the arenas at `arenas` (the C library's own choice when 0). Call
// first in main, before any thread starts: arenas made before stay.
void limitMallocArenas(int arenas = kMallocArenas);

// Gives the pages of freed memory back to the system. The C library keeps
// them for later allocations, and blocks freed below ones still in use stay
// resident: after a large user lets go (a closed encoder), the process would
// hold its peak for good. Takes a few milliseconds, and each arena's lock
// while it runs.
void returnFreedMemory();

}  // namespace velmoria::platform
