#pragma once

#include <string>
#include <vector>

namespace velmoria {

// Overwrites the arguments argv[from] to argv[argc - 1] in place with zero
// bytes. An invitation link carries its session key; read once, it should
// not stay in /proc/<pid>/cmdline, where every local user can read it for
// the life of the process. The pointers stay valid (they point at empty
// strings), so whatever holds them reads nothing.
void concealArguments(int argc, char** argv, int from);

// The program's arguments, taken out of the process's argument area: made
// first thing in main, it keeps a copy of every argument and conceals all
// but the program's name in argv, before anything else of the program runs
// (Qt, the log, the single-instance claim). The copy is what the program
// reads from then on; Qt gets it through argc() and argv(), which stay
// valid, with Qt's own changes, for the life of this object.
//
// Started by its launcher (velmoria-remote), the program's one argument is
// "--arguments-fd=N": the arguments come from descriptor N, each ending in
// a zero byte, and the descriptor is closed.
class ConcealedArguments {
 public:
  ConcealedArguments(int argc, char** argv);
  ConcealedArguments(const ConcealedArguments&) = delete;
  ConcealedArguments& operator=(const ConcealedArguments&) = delete;

  int& argc() { return argc_; }
  char** argv() { return pointers_.data(); }

 private:
  static std::vector<std::string> fromDescriptor(int descriptor);

  std::vector<std::string> values_;
  std::vector<char*> pointers_;
  int argc_;
};

}  // namespace velmoria
