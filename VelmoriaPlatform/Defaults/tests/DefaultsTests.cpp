/*
 * Checks the stored defaults against real files in a fresh temporary folder, and the folder rules
 * against changed environment variables. The fixture hands its tests a path whose folders do not
 * exist yet and collects log lines of warning level and above, so a test can demand silence or one
 * given message. Several tests write through one Defaults and read through a second one on the
 * same path, which shows that the value came from the file and not from memory. Others look at the
 * raw text, the inode or the names in the folder to see when and how a write touched the disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoriaPlatform/Defaults/ApplicationFolders.h"
#include "VelmoriaPlatform/Defaults/AtomicFile.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"
#include "VelmoriaPlatform/TestSupport/TestFiles.h"

namespace velmoria::platform {
namespace {

namespace fs = std::filesystem;
using Array = DefaultsValue::Array;
using Dictionary = DefaultsValue::Dictionary;
using testsupport::readText;

void writeText(const fs::path& path, const std::string& text) {
  // The stream is a temporary, so the text is flushed and the file closed before the function
  // returns. The parent folder has to exist: a failed open goes unreported.
  std::ofstream(path, std::ios::binary) << text;
}

// Tells a replaced file from an untouched one, which equal content could not: a new file put in
// the old one's place has another inode number, while a rewrite in place keeps it.
ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_ino;
}

class DefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place; afterwards `pattern`
    // holds the name of the folder it made.
    char pattern[] = "/tmp/velmoria-defaults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Two folder levels that SetUp leaves missing: a test either creates them itself or relies on
    // the first write to do so.
    file_ = root_ / "config" / "velmoria-remote" / "defaults.json";
    logSink_.emplace([this](LogLevel level, std::string_view, std::string_view line) {
      // Kept as a string of its own, since a string_view does not keep its text alive.
      if (level >= LogLevel::warning) warnings_.emplace_back(line);
    });
  }
  void TearDown() override {
    // The sink goes first: its callback captures this fixture and appends to `warnings_`.
    logSink_.reset();
    fs::remove_all(root_);
  }

  std::vector<std::string> filesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted to compare with a literal
    // list. A leading dot sorts before letters.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path file_;
  std::vector<std::string> warnings_;
  // Declared after `warnings_`, so that even without TearDown the sink is destroyed before the
  // vector it writes to.
  std::optional<testsupport::ScopedLogSink> logSink_;
};

// The byte strings of 0, 1, 2 and 16 bytes cover base64 with no text, two, one and again two
// padding characters. The pairs 0 and false, or 1.0 and an integer 1, would pass a comparison by
// number but not this one by type.
TEST_F(DefaultsTest, EveryTypeReadsBackAsTheSameTypeFromTheFile) {
  const std::vector<std::pair<std::string, DefaultsValue>> cases = {
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"negative", -5},
      {"largest", std::numeric_limits<std::int64_t>::max()},
      {"smallest", std::numeric_limits<std::int64_t>::min()},
      {"whole real", 1.0},
      {"fraction", 0.1},
      {"huge", -2.5e300},
      {"empty string", ""},
      {"text", "Grüße, 東京 \"quoted\"\n"},
      {"no bytes", Bytes{}},
      {"one byte", Bytes{0x41}},
      {"two bytes", Bytes{0x00, 0xFF}},
      {"identity", Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}},
      {"array", Array{1, "two", 3.5, Bytes{9}, Array{}, Dictionary{{"k", false}}}},
      {"dictionary", Dictionary{{"a", 1}, {"nested", Dictionary{{"b", Array{true}}}}}},
      // Dictionaries that look like the tags must stay dictionaries.
      {"bytes look-alike", Dictionary{{"$bytes", "QQ=="}}},
      {"wrapper look-alike", Dictionary{{"$dict", Dictionary{{"$bytes", "QQ=="}}}}},
      {"dollar key", Dictionary{{"$x", 1}}},
      {"two dollar keys", Dictionary{{"$bytes", "QQ=="}, {"$dict", 2}}},
  };
  {
    // The inner scope ends the writer before the file is read again, so nothing in its memory can
    // help the second instance.
    Defaults defaults(file_);
    for (const auto& [key, value] : cases) defaults.set(key, value);
  }
  Defaults reread(file_);
  for (const auto& [key, value] : cases) {
    // `value` gives an optional, so a key that is absent fails here just like one with another
    // type or content.
    EXPECT_EQ(reread.value(key), value) << key;
  }
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(DefaultsTest, TypedReadsAnswerOnlyForTheirType) {
  Defaults defaults(file_);
  defaults.set("flag", true);
  defaults.set("count", 7);
  defaults.set("ratio", 0.5);
  // Parentheses make sixteen bytes of value 1; braces would make the two bytes 16 and 1.
  defaults.set("id", Bytes(16, 1));
  defaults.set("short id", Bytes(15, 1));

  EXPECT_EQ(defaults.boolValue("flag"), true);
  EXPECT_EQ(defaults.boolValue("count"), std::nullopt);
  EXPECT_EQ(defaults.integerValue("flag"), std::nullopt);
  EXPECT_EQ(defaults.integerValue("count"), 7);
  EXPECT_EQ(defaults.integerValue("ratio"), std::nullopt);
  // The one conversion between types: the integer 7 also answers as a real, while the real 0.5
  // above does not answer as an integer.
  EXPECT_EQ(defaults.realValue("count"), 7.0);
  EXPECT_EQ(defaults.realValue("ratio"), 0.5);
  EXPECT_EQ(defaults.stringValue("id"), std::nullopt);
  EXPECT_EQ(defaults.bytesValue("id"), Bytes(16, 1));
  EXPECT_EQ(defaults.bytesValue("short id")->size(), 15u);
  EXPECT_EQ(defaults.bytesValue("missing"), std::nullopt);
  EXPECT_EQ(defaults.value("missing"), std::nullopt);
}

TEST_F(DefaultsTest, TheFileIsPlainJsonWithPaddedBase64Bytes) {
  Defaults defaults(file_);
  defaults.set("hello", bytesOf("hello"));
  defaults.set("n", 3);
  defaults.set("r", 3.0);
  const nlohmann::json written = nlohmann::json::parse(readText(file_));
  // Five bytes are 40 bits, which take seven base64 characters and one "=" to fill the group of
  // eight.
  EXPECT_EQ(written, nlohmann::json::parse(R"({"hello":{"$bytes":"aGVsbG8="},"n":3,"r":3.0})"));
  // Needed beside the comparison above, because nlohmann::json holds the integer 3 and the real
  // 3.0 to be equal. Without the fraction in the file, the value would come back as an integer.
  EXPECT_TRUE(written["r"].is_number_float());
  // Mode 0600: no access for the group or others.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DefaultsTest, ObserversHearChangesOfTheirKeyOnly) {
  Defaults defaults(file_);
  std::vector<std::optional<DefaultsValue>> heard;
  int otherCalls = 0;
  DefaultsObservation observation = defaults.observe(
      "remote.enabled", [&](const std::optional<DefaultsValue>& value) { heard.push_back(value); });
  DefaultsObservation other = defaults.observe("other", [&](const auto&) { ++otherCalls; });

  defaults.set("remote.enabled", true);
  defaults.set("remote.enabled", true);  // equal: silent
  defaults.set("remote.keepAwake", true);
  defaults.set("remote.enabled", 1);  // another type is another value
  defaults.remove("remote.enabled");
  defaults.remove("remote.enabled");  // already absent: silent

  // Six calls leave three reports: set to true, set to 1, and removed, which is heard as nullopt.
  // They are checked without waiting, so observers have to be told before `set` or `remove`
  // returns.
  EXPECT_EQ(heard, (std::vector<std::optional<DefaultsValue>>{true, 1, std::nullopt}));
  EXPECT_EQ(otherCalls, 0);

  observation.cancel();
  defaults.set("remote.enabled", false);
  EXPECT_EQ(heard.size(), 3u);
}

TEST_F(DefaultsTest, AnEqualWriteLeavesTheFileAlone) {
  Defaults defaults(file_);
  defaults.set("list", Array{1, "a", Bytes{1, 2}});
  const ino_t before = inodeOf(file_);
  // Built anew, so equality has to be found by content, down to the nested bytes.
  defaults.set("list", Array{1, "a", Bytes{1, 2}});
  EXPECT_EQ(inodeOf(file_), before);
  // One nested byte differs, 3 instead of 2, which makes the whole list a new value and calls for
  // a write.
  defaults.set("list", Array{1, "a", Bytes{1, 3}});
  EXPECT_NE(inodeOf(file_), before);
}

TEST_F(DefaultsTest, ObserversMayChangeTheDefaultsAndMayOutliveThem) {
  // Held by pointer so that the test can destroy the defaults while the observation lives on.
  auto defaults = std::make_unique<Defaults>(file_);
  DefaultsObservation mirror = defaults->observe("a", [&](const std::optional<DefaultsValue>& value) {
    // A `set` from inside an observer's call, while the outer `set` is still running. It writes
    // another key, so this observer does not call itself again; a removal arrives as nullopt and
    // is skipped.
    if (value) defaults->set("copy of a", *value);
  });
  defaults->set("a", "x");
  EXPECT_EQ(defaults->stringValue("copy of a"), "x");
  // Read through a second instance: the nested write has to reach the file too, not just the
  // memory.
  EXPECT_EQ(Defaults(file_).stringValue("copy of a"), "x");
  defaults.reset();
  mirror.cancel();  // after its defaults are gone: nothing to do
}

TEST_F(DefaultsTest, AMissingFileReadsEmptyAndTheFirstWriteMakesItsFolders) {
  Defaults defaults(file_);
  EXPECT_EQ(defaults.value("anything"), std::nullopt);
  // Reading alone must not create folders.
  EXPECT_FALSE(fs::exists(file_.parent_path()));
  defaults.set("k", "v");
  EXPECT_TRUE(fs::exists(file_));
  // Mode 0700: the new folder is open to its owner only.
  EXPECT_EQ(fs::status(file_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(DefaultsTest, ACorruptFileReadsEmptyAndIsKeptAsideAtTheFirstWrite) {
  // The first text breaks off in the middle; the other two are valid JSON, but their top level is
  // not an object, which counts as corrupt as well.
  for (const std::string& corrupt :
       {std::string("{\"half\": "), std::string("[1, 2]"), std::string("\"text\"")}) {
    // Each round starts with an empty folder, since a copy kept in the round before would change
    // the name of the next one.
    fs::remove_all(file_.parent_path());
    createFolders(file_.parent_path());
    writeText(file_, corrupt);

    Defaults defaults(file_);
    EXPECT_EQ(defaults.value("half"), std::nullopt) << corrupt;
    EXPECT_EQ(readText(file_), corrupt) << "reading must not touch the file";
    defaults.set("k", 1);

    EXPECT_EQ(readText(file_.parent_path() / "defaults.json.corrupt"), corrupt);
    EXPECT_EQ(Defaults(file_).integerValue("k"), 1);
    // Exactly these two names: no temporary file may stay behind.
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"defaults.json", "defaults.json.corrupt"}));
  }
}

TEST_F(DefaultsTest, AnEarlierKeptCopyIsNotReplaced) {
  createFolders(file_.parent_path());
  writeText(file_.parent_path() / "defaults.json.corrupt", "first");
  writeText(file_, "second");
  Defaults defaults(file_);
  defaults.set("k", 1);
  EXPECT_EQ(readText(file_.parent_path() / "defaults.json.corrupt"), "first");
  // With the plain name taken, the number 2 goes in before the suffix and both copies survive.
  EXPECT_EQ(readText(file_.parent_path() / "defaults.json.2.corrupt"), "second");
}

TEST_F(DefaultsTest, UnreadableEntriesReadAsAbsentAndAreWrittenBackAsTheyWere) {
  createFolders(file_.parent_path());
  // Three ways to be unreadable: null is no type of value, the bytes tag holds invalid base64, and
  // one null element spoils a whole array.
  writeText(file_, R"({"gap": null, "broken": {"$bytes": "not base64!"}, "odd": [1, null], "kept": 1})");
  Defaults defaults(file_);
  EXPECT_EQ(defaults.value("gap"), std::nullopt);
  EXPECT_EQ(defaults.value("broken"), std::nullopt);
  // The array is absent as a whole, not shortened to its readable element 1.
  EXPECT_EQ(defaults.value("odd"), std::nullopt);
  EXPECT_EQ(defaults.integerValue("kept"), 1);
  // They are still entries: listed among the keys.
  EXPECT_EQ(defaults.keys(), (std::vector<std::string>{"broken", "gap", "kept", "odd"}));

  // Writing one new key writes the whole file again, which is when the unreadable entries could
  // get lost.
  defaults.set("new", 2);
  EXPECT_EQ(
      nlohmann::json::parse(readText(file_)),
      nlohmann::json::parse(
          R"({"gap": null, "broken": {"$bytes": "not base64!"}, "odd": [1, null], "kept": 1, "new": 2})"));
  // Replacing an unreadable entry with a value is a change.
  int calls = 0;
  DefaultsObservation observation = defaults.observe("gap", [&](const auto&) { ++calls; });
  defaults.set("gap", true);
  EXPECT_EQ(calls, 1);
}

TEST_F(DefaultsTest, ALeftoverTemporaryFileOfACrashedWriteChangesNothing) {
  {
    Defaults defaults(file_);
    defaults.set("kept", "old");
  }
  // A writer that died after writing part of its temporary file.
  writeText(file_.parent_path() / ".defaults.json.Ab12Cd", R"({"kept": "ne)");

  Defaults defaults(file_);
  EXPECT_EQ(defaults.stringValue("kept"), "old");
  defaults.set("kept", "new");
  EXPECT_EQ(Defaults(file_).stringValue("kept"), "new");
  EXPECT_TRUE(warnings_.empty());
  // The leftover is neither read nor cleared away by the later write.
  EXPECT_EQ(filesInFolder(), (std::vector<std::string>{".defaults.json.Ab12Cd", "defaults.json"}));
}

TEST_F(DefaultsTest, AFailedWriteIsLoggedAndKeepsTheValueInMemory) {
  // A regular file in the folder's place makes creating the folders fail even for root, whom
  // missing permissions would not stop.
  writeText(root_ / "config", "a file where the folder should be");
  Defaults defaults(file_);
  defaults.set("k", "v");
  EXPECT_EQ(defaults.stringValue("k"), "v");
  // An assertion that ends the test, because the next line reads the first element.
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("Cannot write the defaults"), std::string::npos);

  // The function below throws on the same obstacle, whereas `set` above logs it and returns.
  EXPECT_THROW(writeFileAtomically(root_ / "config" / "x.json", "{}"), fs::filesystem_error);
}

TEST_F(DefaultsTest, ARealWithoutAJsonFormIsRefused) {
  Defaults defaults(file_);
  int calls = 0;
  DefaultsObservation observation = defaults.observe("r", [&](const auto&) { ++calls; });
  EXPECT_THROW(defaults.set("r", std::numeric_limits<double>::infinity()), std::invalid_argument);
  // The refusal has to look inside containers too: JSON has no form for NaN at any depth.
  EXPECT_THROW(defaults.set("r", Array{1, std::numeric_limits<double>::quiet_NaN()}), std::invalid_argument);
  // A refused value leaves no trace: it is not stored, not told to the observer and not written.
  EXPECT_EQ(defaults.value("r"), std::nullopt);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(fs::exists(file_));
}

// Sets an environment variable for the scope, then puts the old value back.
class ScopedVariable {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object, as a literal does.
  // A null `value` unsets the variable for the scope.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied before the change below, since setenv and unsetenv may invalidate what getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    // An empty optional means the variable was not set, which differs from set but empty: the
    // latter is put back as an empty string.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An XDG variable counts only when it holds an absolute path: "relative" gives the same folders
// under /h as an unset one.
TEST(ApplicationFolders, FollowTheXdgVariablesElseHome) {
  struct Case {
    const char* config;
    const char* data;
    fs::path defaults;
    fs::path support;
  };
  const Case cases[] = {
      {"/x/config", "/x/data", "/x/config/velmoria-remote/defaults.json", "/x/data/velmoria-remote"},
      {"relative", "relative", "/h/.config/velmoria-remote/defaults.json", "/h/.local/share/velmoria-remote"},
      {nullptr, nullptr, "/h/.config/velmoria-remote/defaults.json", "/h/.local/share/velmoria-remote"},
  };
  // Outside the loop, so it holds for every case, while the two variables inside are restored at
  // the end of each round.
  ScopedVariable home("HOME", "/h");
  for (const Case& c : cases) {
    ScopedVariable config("XDG_CONFIG_HOME", c.config);
    ScopedVariable data("XDG_DATA_HOME", c.data);
    EXPECT_EQ(Defaults::standardFile(), c.defaults);
    EXPECT_EQ(ApplicationFolders::support(), c.support);
  }
}

}  // namespace
}  // namespace velmoria::platform
