#pragma once

#include <filesystem>

namespace velmoria::platform::testing {

// The tests' updater plug-in (tests/plugin), copied into a private folder of
// its own where nobody else may change it, so that it passes the loader's
// checks wherever the build tree is. While the object lives the library
// stays loaded, its record starts empty and can be read.
class FakeUpdaterPluginFile {
 public:
  FakeUpdaterPluginFile();
  ~FakeUpdaterPluginFile();
  FakeUpdaterPluginFile(const FakeUpdaterPluginFile&) = delete;
  FakeUpdaterPluginFile& operator=(const FakeUpdaterPluginFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return folder_; }

  int starts() const { return read("fake_updater_starts"); }
  int checks() const { return read("fake_updater_checks"); }
  // Questions answered "not now".
  int postponed() const { return read("fake_updater_postponed"); }
  // Questions the application resumed, and the number of the last one.
  int resumes() const { return read("fake_updater_resumes"); }
  int resumedQuestion() const { return read("fake_updater_resumed_question"); }
  // Work the plug-in handed to the main thread that ran there.
  int postedRuns() const { return read("fake_updater_posted_runs"); }
  // Updaters made and not yet destroyed.
  int alive() const { return read("fake_updater_alive"); }

 private:
  int read(const char* function) const;

  std::filesystem::path folder_;
  std::filesystem::path path_;
  void* library_ = nullptr;
};

}  // namespace velmoria::platform::testing
