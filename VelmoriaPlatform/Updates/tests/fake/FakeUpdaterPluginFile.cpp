/*
 * Copies the plug-in library into a fresh temporary folder, loads that copy and calls C functions
 * in it by name to reset and read its counters. The constructor makes the folder, the file and the
 * handle in that order. Each query looks its symbol up again through the handle, and the
 * destructor closes the handle before it deletes the folder.
 */
#include "VelmoriaPlatform/Updates/tests/fake/FakeUpdaterPluginFile.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace velmoria::platform::testing {

FakeUpdaterPluginFile::FakeUpdaterPluginFile() {
  char pattern[] = "/tmp/velmoria-updater-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder for the plug-in");
  folder_ = pattern;  // mode 0700
  path_ = folder_ / "fake-updater.so";
  std::filesystem::copy_file(VELMORIA_FAKE_UPDATER_PLUGIN, path_);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                          std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_read |
                                          std::filesystem::perms::others_exec);
  // Opening the same path again in this process yields this same loaded library, so the counters
  // read here also show what other users of the file did.
  library_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr)
    throw std::runtime_error(std::string("the fake plug-in does not load: ") + ::dlerror());
  reinterpret_cast<void (*)()>(::dlsym(library_, "fake_updater_reset"))();
}

FakeUpdaterPluginFile::~FakeUpdaterPluginFile() {
  if (library_ != nullptr) ::dlclose(library_);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

int FakeUpdaterPluginFile::read(const char* function) const {
  auto reader = reinterpret_cast<int (*)()>(::dlsym(library_, function));
  if (reader == nullptr) throw std::runtime_error(std::string("the fake plug-in lacks ") + function);
  return reader();
}

}  // namespace velmoria::platform::testing
