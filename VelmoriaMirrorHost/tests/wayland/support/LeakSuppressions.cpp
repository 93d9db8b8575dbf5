// Every test program of this folder runs the real software encoder.
// libx265 keeps a few small allocations of every encoder it opens (parameter
// strings, loop-filter state); they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libx265.so\n";
}
