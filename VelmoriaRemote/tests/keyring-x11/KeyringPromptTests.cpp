// The application's windows while the keyring asks to be unlocked and
// nobody has answered yet. No prompter runs here, so a stand-in keyring
// asks in its place: it holds each call for as long as the test leaves its
// question open, as a prompt on the screen holds the real keyring's call,
// then unlocks or is cancelled as the test answers.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "VelmoriaMirror/tests/support/FakePairKeychain.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"
#include "VelmoriaRemote/Words/KeychainWords.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaRemote/tests/keyring-x11/support/KeyringScenes.h"

namespace velmoria::keyringtest {
namespace {

using platform::KeychainStatus;

// The question a locked keyring asks, left open until the test answers it.
class UnlockQuestion {
 public:
  enum class Answer { unlock, cancel };

  // While locked, every call asks; the keyring locks again when told.
  void lock() {
    std::lock_guard guard(mutex_);
    locked_ = true;
  }
  void answer(Answer answer) {
    std::lock_guard guard(mutex_);
    answer_ = answer;
    answered_.notify_all();
  }
  int asked() const {
    std::lock_guard guard(mutex_);
    return asked_;
  }
  bool locked() const {
    std::lock_guard guard(mutex_);
    return locked_;
  }

  // On the keychain queue: true once the keyring is unlocked; a question
  // that is cancelled, or called off, leaves it locked.
  bool ask(const platform::KeychainPrompts& prompts) {
    std::unique_lock guard(mutex_);
    if (!locked_) return true;
    ++asked_;
    answer_.reset();
    guard.unlock();
    prompts.tell(true);
    guard.lock();
    while (!answer_ && !prompts.isCancelled()) answered_.wait_for(guard, std::chrono::milliseconds(20));
    if (answer_ == Answer::unlock) locked_ = false;
    const bool unlocked = !locked_;
    guard.unlock();
    prompts.tell(false);
    return unlocked;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  bool locked_ = true;
  int asked_ = 0;
  std::optional<Answer> answer_;
};

// A keychain that asks `question` before every call while it is locked.
class AskingKeychain final : public PairKeychainStorage {
 public:
  AskingKeychain(std::shared_ptr<UnlockQuestion> question,
                 std::shared_ptr<const platform::KeychainPrompts> prompts)
      : question_(std::move(question)), prompts_(std::move(prompts)) {}

  std::vector<Item> loadAll() const override {
    if (!question_->ask(*prompts_))
      throw platform::KeychainError(KeychainStatus::locked, "The keyring is locked.");
    return items_.loadAll();
  }
  bool save(ByteView data, const std::string& account) override {
    return question_->ask(*prompts_) && items_.save(data, account);
  }
  bool deleteAccount(const std::string& account) override {
    return question_->ask(*prompts_) && items_.deleteAccount(account);
  }
  std::optional<KeychainStatus> whyUnusable() const override {
    if (question_->locked()) return KeychainStatus::locked;
    return std::nullopt;
  }

 private:
  std::shared_ptr<UnlockQuestion> question_;
  std::shared_ptr<const platform::KeychainPrompts> prompts_;
  mutable testing::FakePairKeychain items_;
};

class KeyringPromptTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override { VELMORIA_REQUIRE_X(); }

  MakeKeychain asking() {
    return [question = question_](const std::string&, const PairKeychainQueue& queue) {
      return std::make_shared<AskingKeychain>(question, queue.prompts());
    };
  }
  bool waitForQuestion(KeyringDesk& desk, int count) {
    return QTest::qWaitFor([&] { return question_->asked() == count && desk.keychain->isAsking(); }, 20000);
  }

  const std::shared_ptr<UnlockQuestion> question_ = std::make_shared<UnlockQuestion>();
};

TEST_F(KeyringPromptTest, WhileTheKeyringAsksTheWindowSaysSoAndKeepsAnsweringTheUser) {
  KeyringDesk desk(asking());
  desk.start(/*sharing=*/true);
  desk.openMainWindow();

  // The host's devices are read first: the keyring asks.
  ASSERT_TRUE(waitForQuestion(desk, 1));
  HostSection& host = desk.hostSection();
  EXPECT_EQ(desk.host->phase(), HostModel::Phase::loading());
  EXPECT_EQ(shownTitles(*host.section()),
            (std::vector<QString>{remoteText("hostToggleTitle"), remoteText("keychainWaitingTitle")}));
  OtherMacsSection& others = desk.otherMacs();
  EXPECT_EQ(shownTitles(*others.section()), std::vector<QString>{remoteText("keychainWaitingTitle")});
  EXPECT_EQ(others.keyringRow()->subtitle(), remoteText("viewerKeyringWaitingDetail"));
  uitest::saveArtefact(uitest::grabOf(desk.window.get()), QStringLiteral("keyring-asking"));

  // Meanwhile the window answers: a timer fires, a button opens its sheet.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
  QTest::mouseClick(others.addMacButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QDialog* sheet = desk.window->hostView()->addMacSheet();
        return sheet != nullptr && sheet->isVisible();
      },
      5000));
  desk.window->hostView()->addMacSheet()->reject();
  EXPECT_TRUE(desk.keychain->isAsking()) << "still asking all along";

  // The user cancels the prompt: sharing could not start, for that reason;
  // then the saved computers' turn: asked, and cancelled again.
  question_->answer(UnlockQuestion::Answer::cancel);
  ASSERT_TRUE(waitForQuestion(desk, 2));
  EXPECT_EQ(desk.host->phase(), HostModel::Phase::failed());
  EXPECT_EQ(host.failedRow()->subtitle(), remoteText("keychainLockedRetry"));
  question_->answer(UnlockQuestion::Answer::cancel);
  ASSERT_TRUE(desk.settle());
  EXPECT_EQ(shownTitles(*others.section()), std::vector<QString>{remoteText("viewerMacsUnreadableTitle")});
  EXPECT_EQ(others.keyringRow()->subtitle(), remoteText("keychainLockedRetry"));
  uitest::saveArtefact(uitest::grabOf(desk.window.get()), QStringLiteral("keyring-cancelled"));

  // Try again, and unlock this time.
  others.retryButton()->click();
  ASSERT_TRUE(waitForQuestion(desk, 3));
  question_->answer(UnlockQuestion::Answer::unlock);
  ASSERT_TRUE(desk.settle());
  EXPECT_EQ(shownTitles(*others.section()), std::vector<QString>{remoteText("viewerNoMacs")});
  desk.host->restart();
  ASSERT_TRUE(desk.settle());
  EXPECT_EQ(desk.host->phase(), HostModel::Phase::ready());
  EXPECT_EQ(question_->asked(), 3) << "unlocked, it asks no more";
}

// The pairing of a link waits for the keyring: the viewer window says so
// while it asks, then why the pairing could not be kept once the prompt
// was cancelled.
TEST_F(KeyringPromptTest, APairingWaitingForTheKeyringSaysSoUntilThePromptIsCancelled) {
  if (!startXvfb(320, 240, "the inviting host")) return;
  KeyringDesk desk(asking());
  desk.start(/*sharing=*/false);
  // Unlocked for the start, locked again by the time the pairing is kept.
  ASSERT_TRUE(waitForQuestion(desk, 1));
  question_->answer(UnlockQuestion::Answer::unlock);
  ASSERT_TRUE(desk.settle());
  question_->lock();

  InvitingHost inviting(xvfb_->display());
  const std::optional<MirrorSessionValues> values = inviting.host.start();
  ASSERT_TRUE(values);
  const auto viewing = desk.view(*values);
  viewing->view->appear();
  ASSERT_TRUE(waitForQuestion(desk, 2));
  EXPECT_TRUE(viewing->view->isSavingPairing());
  if (!viewing->view->screen()->showsVideo()) {
    EXPECT_EQ(viewing->view->screen()->statusView()->content().connectingLabel, "viewingWaitingForKeyring");
  }
  uitest::saveArtefact(uitest::grabOf(&viewing->window), QStringLiteral("keyring-asking-pairing"));

  question_->answer(UnlockQuestion::Answer::cancel);
  const std::optional<screen::StatusContent> problem = problemShown(*viewing->view);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message,
            KeychainWords::pairingNotSaved(KeychainStatus::locked, KeychainWords::Side::viewer));
  EXPECT_FALSE(viewing->view->isSavingPairing());
  EXPECT_TRUE(QTest::qWaitFor([&] { return inviting.unpaired.load(); }, 20000)) << "the host kept the pair";
  viewing->view->disappear();
}

}  // namespace
}  // namespace velmoria::keyringtest
