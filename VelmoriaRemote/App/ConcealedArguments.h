#pragma once

namespace velmoria {

// Overwrites the arguments argv[from] to argv[argc - 1] in place with zero
// bytes. An invitation link carries its session key; read once, it should
// not stay in /proc/<pid>/cmdline, where every local user can read it for
// the life of the process. The pointers stay valid (they point at empty
// strings), so whatever holds them reads nothing.
void concealArguments(int argc, char** argv, int from);

}  // namespace velmoria
