/*
 * Tests a store that keeps one keychain item per pair, and beside it a JSON file listing the ids
 * whose deletion the keychain still owes. A test seeds a fake keychain, switches refusals on or
 * off through its flags, and then checks both the remaining items and the exact text of the list.
 * Stores hold no state the tests depend on, so a new one over the same keychain and path plays the
 * next start of the process. Two helper classes break the disk at a chosen moment, which shows in
 * what order the store writes its two places.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/tests/support/FakePairKeychain.h"
#include "VelmoriaMirrorHost/Pairs/MacPairStore.h"
#include "VelmoriaPlatform/Keychain/KeychainError.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestFiles.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testing::FakePairKeychain;
using testsupport::readText;
using testsupport::sequence;

// The first byte fixes both id and key: 0x01 gives the id bytes 01 to 10 and the key bytes 41 to
// 60. Equal arguments therefore give equal records, and the tests use first bytes 0x10 apart so
// that their ids share no byte.
MacPairRecord recordOf(std::uint8_t first, MacPairRecord::Date added) {
  return MacPairRecord::make(sequence(first, 16),
                             testsupport::secret(sequence(static_cast<std::uint8_t>(first + 0x40), 32)),
                             MirrorDeviceKind::mac, added, std::nullopt);
}

class MacPairStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/velmoria-pairs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The folders below root_ are not created here: the store has to make them when it first
    // writes the list.
    removedFile_ = root_ / "support" / "velmoria-remote" / MacPairStore::removedFileName;
    // Whatever the store logs must never carry a pair key.
    logSink_.emplace([this](platform::LogLevel, std::string_view,
                            std::string_view line) { logged_ += std::string(line) + "\n"; },
                     platform::LogLevel::debug);
  }
  void TearDown() override {
    // Ends the capture before the text is searched.
    logSink_.reset();
    // The date 0 is arbitrary, as the key depends on the first byte alone. A test that uses
    // another first byte has to add it here, or its key is not searched for.
    for (std::uint8_t first : {0x01, 0x11, 0x21, 0x31}) {
      EXPECT_EQ(logged_.find(hexString(recordOf(first, 0).key.reveal())), std::string::npos);
    }
    fs::remove_all(root_);
  }

  // Each call builds a new store, so whatever one call leaves for the next has gone through the
  // keychain or the list file.
  MacPairStore store() { return MacPairStore(keychain_, removedFile_); }
  // Writes past the store but under the account name the store uses, so the removed list stays as
  // it was.
  void putItem(const MacPairRecord& record) {
    keychain_->save(bytesOf(record.jsonText()), hexString(record.id));
  }

  fs::path root_;
  fs::path removedFile_;
  std::shared_ptr<FakePairKeychain> keychain_ = std::make_shared<FakePairKeychain>();
  std::string logged_;
  // Declared after logged_ and so destroyed before it, because the callback appends to that
  // string.
  std::optional<testsupport::ScopedLogSink> logSink_;
};

// The dates are 30, 10 and 10. The record stored first has to come out last, and the two equal
// dates must keep their stored order, which a sort that isn't stable could swap.
TEST_F(MacPairStoreTest, LoadsOldestFirstKeepingTheKeychainOrderForEqualDates) {
  const MacPairRecord late = recordOf(0x01, 30);
  const MacPairRecord earlyA = recordOf(0x11, 10);
  const MacPairRecord earlyB = recordOf(0x21, 10);
  putItem(late);
  putItem(earlyA);
  // One item that doesn't parse and one that parses but makes no record lie between the good ones,
  // so skipping them must not end the load early.
  keychain_->save(bytesOf("{not json"), "ffffffffffffffffffffffffffffffff");
  keychain_->save(bytesOf(R"({"id":"AQ==","key":"AQ==","kind":3})"), "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
  putItem(earlyB);

  EXPECT_EQ(store().load(), (std::vector<MacPairRecord>{earlyA, earlyB, late}));
  EXPECT_EQ(keychain_->items.size(), 5u) << "unreadable items stay where they are";
  EXPECT_EQ(readText(removedFile_), "[]") << "every load writes the removed list";
}

TEST_F(MacPairStoreTest, ARefusedDeletionHidesThePairUntilALaterLoadDeletesIt) {
  const MacPairRecord kept = recordOf(0x01, 1);
  const MacPairRecord removed = recordOf(0x11, 2);
  putItem(kept);
  putItem(removed);
  MacPairStore pairs = store();

  keychain_->refuseDeletes = true;
  pairs.deletePair(removed.id);
  EXPECT_EQ(readText(removedFile_), "[\"" + hexString(removed.id) + "\"]");
  // The item is still in the keychain here; only the list keeps it out of the result.
  EXPECT_EQ(pairs.load(), std::vector<MacPairRecord>{kept});
  EXPECT_TRUE(keychain_->data(hexString(removed.id)).has_value());

  keychain_->refuseDeletes = false;
  // The same answer for another reason: the retried deletion now succeeds, so the item goes and
  // its id leaves the list.
  EXPECT_EQ(pairs.load(), std::vector<MacPairRecord>{kept});
  EXPECT_FALSE(keychain_->data(hexString(removed.id)).has_value());
  EXPECT_EQ(readText(removedFile_), "[]");
}

TEST_F(MacPairStoreTest, TheRemovedListIsSortedSoOneSetAlwaysGivesTheSameBytes) {
  keychain_->refuseDeletes = true;
  MacPairStore pairs = store();
  // The ids come unsorted and 0x01 comes twice, yet it may be listed only once.
  for (std::uint8_t first : {0x31, 0x01, 0x21, 0x11, 0x01}) pairs.deletePair(sequence(first, 16));
  const std::string expected = "[\"" + hexString(sequence(0x01, 16)) + "\",\"" +
                               hexString(sequence(0x11, 16)) + "\",\"" + hexString(sequence(0x21, 16)) +
                               "\",\"" + hexString(sequence(0x31, 16)) + "\"]";
  EXPECT_EQ(readText(removedFile_), expected);
  pairs.writeRemoved(pairs.readRemoved());
  EXPECT_EQ(readText(removedFile_), expected);
}

// The keychain of a process that stops right after a keychain write: once
// the write is done nothing else of the process reaches the disk (the folder
// of the removed list is replaced by a file for as long as the save lasts).
class StoppingAfterSaveKeychain final : public PairKeychainStorage {
 public:
  StoppingAfterSaveKeychain(std::shared_ptr<FakePairKeychain> keychain, fs::path folder)
      : keychain_(std::move(keychain)), folder_(std::move(folder)) {}

  std::vector<Item> loadAll() const override { return keychain_->loadAll(); }
  bool deleteAccount(const std::string& account) override { return keychain_->deleteAccount(account); }
  std::optional<platform::KeychainStatus> whyUnusable() const override { return keychain_->whyUnusable(); }
  // Works once per restart(): the folder must exist, and a second save while it is parked would
  // make fs::rename throw.
  bool save(ByteView data, const std::string& account) override {
    const bool saved = keychain_->save(data, account);
    fs::rename(folder_, parked());
    // Moving the folder away would not be enough, since the store creates missing folders. A plain
    // file of that name makes this fail too.
    std::ofstream(folder_) << "the process has stopped";
    return saved;
  }
  // The disk as the next start finds it.
  void restart() {
    // The file has to go first, because a folder can't be renamed onto a file.
    fs::remove(folder_);
    fs::rename(parked(), folder_);
  }

 private:
  fs::path parked() const { return folder_.string() + ".parked"; }

  const std::shared_ptr<FakePairKeychain> keychain_;
  const fs::path folder_;
};

// For its lifetime no file of this process can grow (as on a full disk or
// a quota): files still read, writes fail.
class DiskThatTakesNoMoreBytes {
 public:
  DiskThatTakesNoMoreBytes() {
    // Must come before the limit: by default SIGXFSZ ends the process, while with the signal
    // ignored the write just returns an error.
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit drops. The hard one stays, so the destructor may raise the soft limit
    // again without privileges. It covers the whole process, even test output sent to a file, so
    // keep the scope short.
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~DiskThatTakesNoMoreBytes() {
    // Undone in reverse order, so the signal stays ignored for as long as the limit holds.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }
  DiskThatTakesNoMoreBytes(const DiskThatTakesNoMoreBytes&) = delete;
  DiskThatTakesNoMoreBytes& operator=(const DiskThatTakesNoMoreBytes&) = delete;

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = nullptr;
};

// Saving a pair whose removal is pending takes its id off the removed list
// before the keychain write, so that no moment of that save leaves a stored
// pair on the list (the next load would delete it).
TEST_F(MacPairStoreTest, SavingAgainTakesTheIdOffTheRemovedListBeforeTheKeychainIsWritten) {
  const MacPairRecord stale = recordOf(0x01, 1);
  putItem(stale);
  keychain_->refuseDeletes = true;
  // The refused deletion leaves the pair both stored and listed, the one state in which the order
  // of the save matters.
  store().deletePair(stale.id);
  keychain_->refuseDeletes = false;
  ASSERT_EQ(store().readRemoved(), std::set<std::string>{hexString(stale.id)});

  MacPairRecord renewed = stale;
  renewed.name = "renewed";
  auto stopping = std::make_shared<StoppingAfterSaveKeychain>(keychain_, removedFile_.parent_path());
  // If the id were taken off after the keychain write, that list write would fail, the id would
  // stay, and the load below would delete the renewed pair.
  EXPECT_TRUE(MacPairStore(stopping, removedFile_).save(renewed));
  stopping->restart();
  // Checked before load(), which rewrites the list itself.
  EXPECT_TRUE(store().readRemoved().empty());
  EXPECT_EQ(store().load(), std::vector<MacPairRecord>{renewed}) << "the saved pair survives the next start";
}

TEST_F(MacPairStoreTest, AFailedSaveOfARemovedPairAnswersFalse) {
  const MacPairRecord stale = recordOf(0x01, 1);
  MacPairRecord renewed = stale;
  renewed.name = "renewed";
  const struct {
    const char* name;
    bool keychainRefuses;
    bool listUnwritable;
    std::set<std::string> removedAfter;  // "stale" stands for the pair's account
    bool keychainAsked;
  } cases[] = {
      // The id already left the list, as the save began.
      {"the keychain refuses", true, false, {}, true},
      // Saved, the pair would stay listed and be deleted at the next load.
      {"the list cannot be rewritten", false, true, {"stale"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keychain_->items.clear();
    // Takes the previous case's list away, so each case starts with nothing pending.
    fs::remove_all(removedFile_.parent_path());
    putItem(stale);
    keychain_->refuseDeletes = true;
    store().deletePair(stale.id);
    keychain_->refuseDeletes = false;
    const int savesBefore = keychain_->saves;

    keychain_->refuseSaves = c.keychainRefuses;
    {
      // The limit is set up only for the case that needs it and ends with this block, before the
      // list is read again.
      std::optional<DiskThatTakesNoMoreBytes> full;
      if (c.listUnwritable) full.emplace();
      EXPECT_FALSE(store().save(renewed));
    }
    keychain_->refuseSaves = false;

    std::set<std::string> expected;
    for (const std::string& id : c.removedAfter) expected.insert(id == "stale" ? hexString(stale.id) : id);
    EXPECT_EQ(store().readRemoved(), expected);
    // The fake counts refused saves too, so the counter tells whether the keychain was asked, not
    // whether it stored anything.
    EXPECT_EQ(keychain_->saves > savesBefore, c.keychainAsked);
    EXPECT_EQ(keychain_->data(hexString(stale.id)), bytesOf(stale.jsonText())) << "the old item is untouched";
  }
}

TEST_F(MacPairStoreTest, SavingStoresTheRecordsJsonUnderTheHexadecimalId) {
  const MacPairRecord record = recordOf(0x01, 5);
  EXPECT_TRUE(store().save(record));
  ASSERT_EQ(keychain_->items.size(), 1u);
  // Two lower-case digits per byte with leading zeros kept, so the 16 bytes give 32 characters.
  EXPECT_EQ(keychain_->items[0].account, "0102030405060708090a0b0c0d0e0f10");
  EXPECT_EQ(
      MacPairRecord::fromJson(std::string(keychain_->items[0].data.begin(), keychain_->items[0].data.end())),
      record);
  EXPECT_FALSE(fs::exists(removedFile_)) << "nothing to take off the list: no file written";
}

TEST_F(MacPairStoreTest, AKeychainThatCannotBeReadFailsTheLoadAfterTheRemovalsWereRetried) {
  putItem(recordOf(0x01, 1));
  MacPairStore pairs = store();
  keychain_->refuseDeletes = true;
  pairs.deletePair(sequence(0x01, 16));
  keychain_->refuseDeletes = false;
  // Only reading fails now; deleting works again. The owed removal therefore has to be done before
  // the read throws.
  keychain_->failLoads = true;
  EXPECT_THROW(pairs.load(), platform::KeychainError);
  EXPECT_EQ(readText(removedFile_), "[]");
  EXPECT_TRUE(keychain_->items.empty());
}

TEST_F(MacPairStoreTest, AMissingOrMalformedListReadsAsEmpty) {
  MacPairStore pairs = store();
  EXPECT_TRUE(pairs.readRemoved().empty());
  fs::create_directories(removedFile_.parent_path());
  // One entry that isn't a string voids the whole list: the third text gives an empty set, not one
  // holding "a".
  for (const char* text : {"", "{\"a\":1}", "[\"a\", 2]", "[\"a\""}) {
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read.
    std::ofstream(removedFile_) << text;
    EXPECT_TRUE(pairs.readRemoved().empty()) << text;
  }
}

TEST_F(MacPairStoreTest, ALeftoverTemporaryFileOrAnUnwritableFolderLosesNothing) {
  MacPairStore pairs = store();
  keychain_->refuseDeletes = true;
  pairs.deletePair(sequence(0x01, 16));
  // A write that died halfway left its temporary file next to the list.
  std::ofstream(removedFile_.parent_path() / ".removed-pairs.json.x1Y2z3") << "[\"01020";
  EXPECT_EQ(pairs.readRemoved(), std::set<std::string>{hexString(sequence(0x01, 16))});
  pairs.deletePair(sequence(0x11, 16));
  EXPECT_EQ(pairs.readRemoved().size(), 2u);

  // Where the list cannot be written the keychain work still happens.
  std::ofstream(root_ / "blocked") << "a file, not a folder";
  // This path leads through a plain file, so its folder can't be created.
  MacPairStore blocked(keychain_, root_ / "blocked" / MacPairStore::removedFileName);
  keychain_->refuseDeletes = false;
  putItem(recordOf(0x21, 1));
  // Succeeds because this id isn't on any list, so the save needs no rewrite. A listed id would
  // make it fail.
  EXPECT_TRUE(blocked.save(recordOf(0x31, 2)));
  blocked.deletePair(sequence(0x21, 16));
  EXPECT_FALSE(keychain_->data(hexString(sequence(0x21, 16))).has_value());
  EXPECT_EQ(blocked.load(), std::vector<MacPairRecord>{recordOf(0x31, 2)});
}

}  // namespace
}  // namespace velmoria
