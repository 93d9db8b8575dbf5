// The autostart entry: what the file says, how the desktop's reading of it
// decides "opens at login", and the quoting of its Exec line.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VelmoriaPlatform/Desktop/AutostartEntry.h"
#include "VelmoriaPlatform/TestSupport/TestFiles.h"

namespace velmoria::platform {
namespace {

using testsupport::readText;

// A fresh folder for one test, deleted with everything in it when the test's scope ends, also
// after a failed assertion.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velmoria-autostart-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv need not stay
    // valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty `old_` means the variable was not set at all, which is restored by unsetting it, not
  // by setting it to an empty string.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Worked out by hand from the desktop entry rules: quote an argument that
// holds a reserved character and backslash ", `, $ and \ inside the quotes;
// write % as %%; then escape every backslash once more as the value is a
// string.
TEST(AutostartEntryTest, ExecValueQuotesAndEscapesThePathAsDesktopEntriesRequire) {
  // These literals carry C++ escaping on top. A single backslash in a path becomes two inside the
  // quotes and four once the string rule is applied, which takes eight here. A percent sign alone
  // is doubled without quotes, whereas an apostrophe brings quotes but no backslash.
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/velmoria-remote", "/usr/bin/velmoria-remote"},
      {"/opt/My Apps/velmoria", "\"/opt/My Apps/velmoria\""},
      {"/opt/100%/velmoria", "/opt/100%%/velmoria"},
      {"/opt/a%b c/velmoria", "\"/opt/a%%b c/velmoria\""},
      {"/home/a$b/velmoria", "\"/home/a\\\\$b/velmoria\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/\"q\"", "\"/opt/\\\\\"q\\\\\"\""},
      {"/opt/tick`", "\"/opt/tick\\\\`\""},
      {"/opt/it's", "\"/opt/it's\""},
  };
  for (const auto& [program, exec] : cases) EXPECT_EQ(AutostartEntry::execValue(program), exec) << program;
}

// The "autostart" folder does not exist yet, so the first write has to create it as well.
TEST(AutostartEntryTest, WritesTheEntryReadsItBackAndRemovesIt) {
  TemporaryFolder folder;
  const AutostartEntry entry(folder.path() / "autostart" / AutostartEntry::fileName);
  EXPECT_FALSE(entry.isEnabled()) << "no file: not registered";

  entry.write("/opt/Velmoria Remote/velmoria-remote");
  EXPECT_TRUE(entry.isEnabled());
  EXPECT_EQ(readText(entry.file()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Velmoria Remote\n"
            "Exec=\"/opt/Velmoria Remote/velmoria-remote\"\n"
            "Icon=com.velmoria.remote\n"
            "Terminal=false\n");
  struct stat status {};
  ASSERT_EQ(::stat(entry.file().c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: reading and writing for the
  // owner, nothing for others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // Writing again replaces a file the user had hidden.
  std::ofstream(entry.file(), std::ios::app) << "Hidden=true\n";
  // The appended line falls into the only group of the file, so the entry is off although the file
  // still exists.
  EXPECT_FALSE(entry.isEnabled());
  entry.write("/usr/bin/velmoria-remote");
  EXPECT_TRUE(entry.isEnabled());
  EXPECT_NE(readText(entry.file()).find("Exec=/usr/bin/velmoria-remote\n"), std::string::npos);

  entry.remove();
  EXPECT_FALSE(std::filesystem::exists(entry.file()));
  EXPECT_FALSE(entry.isEnabled());
  EXPECT_NO_THROW(entry.remove()) << "removing what is gone already is fine";
}

TEST(AutostartEntryTest, HiddenOrSwitchedOffEntriesDoNotStartAtLogin) {
  TemporaryFolder folder;
  const AutostartEntry entry(folder.path() / AutostartEntry::fileName);
  // Besides the plain on and off values, this covers spaces around the equals sign, a
  // commented-out key, a key in another group, which must not count, and CRLF line ends, where a
  // carriage return left on "true" would hide the match.
  const std::pair<std::string, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=velmoria-remote\n", true},
      {"[Desktop Entry]\nExec=velmoria-remote\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=velmoria-remote\nHidden = true\n", false},
      {"[Desktop Entry]\nExec=velmoria-remote\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=velmoria-remote\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=velmoria-remote\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=velmoria-remote\n#Hidden=true\n", true},
      {"[Desktop Entry]\nExec=velmoria-remote\n[Desktop Action quit]\nHidden=true\n", true},
      {"[Desktop Entry]\r\nExec=velmoria-remote\r\nHidden=true\r\n", false},
  };
  for (const auto& [text, enabled] : cases) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before isEnabled() reads it.
    std::ofstream(entry.file(), std::ios::trunc) << text;
    EXPECT_EQ(entry.isEnabled(), enabled) << text;
  }
}

TEST(AutostartEntryTest, StandardFolderFollowsTheXdgConfigurationHome) {
  {
    // The inner braces put the variable back before the fallback cases begin.
    ScopedVariable config("XDG_CONFIG_HOME", "/tmp/velmoria-config");
    EXPECT_EQ(AutostartEntry::standard().file(),
              "/tmp/velmoria-config/autostart/com.velmoria.remote.desktop");
  }
  ScopedVariable home("HOME", "/home/someone");
  // Unset and relative values must both lead to the folder under HOME. The cast gives both list
  // elements one type, without which the loop's list would not compile.
  for (const char* unusable : {static_cast<const char*>(nullptr), "relative/config"}) {
    ScopedVariable config("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(AutostartEntry::standardFolder(), "/home/someone/.config/autostart");
  }
}

}  // namespace
}  // namespace velmoria::platform
