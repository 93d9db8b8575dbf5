// Text tables, public links and the shared setting words. Pure values; runs
// on Qt's offscreen platform.
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Words/PublicLinks.h"
#include "VelmoriaUI/Words/SharedSetting.h"
#include "VelmoriaUI/Words/TextTable.h"
#include "VelmoriaUI/Words/UITexts.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <array>
#include <memory>

namespace velmoria::ui {
namespace {

// The second entry names its arguments out of order, so a table that filled placeholders by where
// they stand in the text, rather than by their number, would fail on it.
constexpr std::array<TextTable::Entry, 3> sampleEntries = {{
    {"viewingDisplayNumbered", "%1 (%2)"},
    {"viewingReversed", "%2 then %1"},
    {"plain", "Plain text"},
}};
constexpr TextTable sample{sampleEntries};

// One pass matters because an argument may itself hold "%2". Filling %1 first and then searching
// the result for %2 would turn "%2 (%2)" into "7 (7)" instead of "%2 (7)".
TEST(TextTable, LooksTextsUpAndFillsArgumentsInOnePass) {
  EXPECT_EQ(sample.text("plain"), QStringLiteral("Plain text"));
  EXPECT_EQ(sample.format("viewingDisplayNumbered", {QStringLiteral("Studio Display"), QStringLiteral("2")}),
            QStringLiteral("Studio Display (2)"));
  EXPECT_EQ(sample.format("viewingReversed", {QStringLiteral("a"), QStringLiteral("b")}),
            QStringLiteral("b then a"));
  // A name that itself looks like a placeholder stays as it is.
  EXPECT_EQ(sample.format("viewingDisplayNumbered", {QStringLiteral("%2"), QStringLiteral("7")}),
            QStringLiteral("%2 (7)"));
}

// A missing key never yields an empty text: text() falls back to the key, and format() drops the
// key and runs the arguments together with no separator, so "Dell" and "2" give "Dell2".
TEST(TextTable, MissingKeysShowTheKeyOrTheArgumentsJoined) {
  EXPECT_FALSE(sample.contains("viewingDisplayLeft"));
  EXPECT_EQ(sample.text("viewingDisplayLeft"), QStringLiteral("viewingDisplayLeft"));
  // This key is a real one with one more character, so a lookup that matched only the beginning of
  // a key would wrongly find an entry here.
  EXPECT_EQ(sample.format("viewingDisplayNumbered2", {QStringLiteral("Dell"), QStringLiteral("2")}),
            QStringLiteral("Dell2"));
  EXPECT_EQ(sample.format("viewingDisplayUnnamed", {QStringLiteral("3")}), QStringLiteral("3"));
}

TEST(UITexts, SharedWordsAreInTheTableAndSpeakOfComputers) {
  for (const char* key :
       {"sharedShowInMenuBar", "sharedOpenAtLogin", "sharedLoginItemsNeedsApproval",
        "sharedLoginItemsOpenSettings", "shellSidebarWidth", "shellSidebarShow", "shellSidebarHide"}) {
    SCOPED_TRACE(key);
    // This must stop the test: for a missing key text() returns the key itself, and the wording
    // check below would then pass without having seen any wording.
    ASSERT_TRUE(uiTexts().contains(key));
    // The word boundaries reject "Mac" standing alone but let longer words such as "MacBook" or
    // "macOS" through.
    EXPECT_FALSE(uiTexts().text(key).contains(QRegularExpression(QStringLiteral("\\bMac\\b"))));
  }
  // The accessors are compared with the table rather than with literal wording, so a text can be
  // reworded without changing these checks.
  EXPECT_EQ(SharedSettings::title(SharedSetting::showInMenuBar), uiTexts().text("sharedShowInMenuBar"));
  EXPECT_EQ(SharedSettings::title(SharedSetting::openAtLogin), uiTexts().text("sharedOpenAtLogin"));
  EXPECT_EQ(LoginItemsWords::needsApproval(), uiTexts().text("sharedLoginItemsNeedsApproval"));
  EXPECT_EQ(LoginItemsWords::openSettings(), uiTexts().text("sharedLoginItemsOpenSettings"));
}

TEST(SharedSetting, IconsAreUnlabelledFormSymbols) {
  // The icon comes back without a parent, so the caller has to own it. It is a widget and
  // therefore needs the QApplication that the test environment sets up before the tests run.
  const std::unique_ptr<MacFormSymbol> menuBar(SharedSettings::icon(SharedSetting::showInMenuBar));
  const std::unique_ptr<MacFormSymbol> login(SharedSettings::icon(SharedSetting::openAtLogin));
  EXPECT_EQ(menuBar->name(), QStringLiteral("menubar.rectangle"));
  EXPECT_EQ(login->name(), QStringLiteral("power"));
  EXPECT_FALSE(menuBar->label().has_value());
}

TEST(PublicLinks, LanguageIsKoreanOnlyForKorean) {
  // "kok" is the telling case: it begins with "ko" but is another language, so the code must
  // compare the whole first subtag, up to a hyphen or an underscore, and not just two letters.
  const struct {
    std::optional<QString> localization;
    const char* expected;
  } cases[] = {
      {QStringLiteral("ko"), "ko"},
      {QStringLiteral("ko-KR"), "ko"},
      {QStringLiteral("ko_KR"), "ko"},
      {QStringLiteral("ko-Kore-KR"), "ko"},
      {QStringLiteral("en"), "en"},
      {QStringLiteral("ja-JP"), "en"},
      {QStringLiteral("kok"), "en"},
      {QStringLiteral("C"), "en"},
      {QStringLiteral(""), "en"},
      {QStringLiteral("zz-unknown"), "en"},
      {std::nullopt, "en"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PublicLinks::languageFor(c.localization), QString::fromLatin1(c.expected))
        << c.localization.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(PublicLinks, AddressesJoinBaseLanguageAndProduct) {
  // The region is dropped before the address is built: "ko-KR" contributes only "ko". The path
  // follows the base directly, so the base has to bring its own closing slash.
  const PublicLinks korean(PublicLinks::Product::remote, QStringLiteral("ko-KR"));
  EXPECT_EQ(korean.language, QStringLiteral("ko"));
  EXPECT_EQ(korean.help.toString(), QString::fromLatin1(PublicLinks::helpBase) + QStringLiteral("ko/remote"));
  EXPECT_EQ(korean.privacyPolicy.toString(),
            QString::fromLatin1(PublicLinks::legalBase) + QStringLiteral("ko/privacy/remote"));
  EXPECT_TRUE(korean.help.isValid());
  EXPECT_EQ(korean.help.scheme(), QStringLiteral("https"));

  // An explicit nullopt means no localization and gives English. It differs from leaving the
  // argument out, as further below, where the user's languages decide.
  const PublicLinks none(PublicLinks::Product::remote, std::nullopt);
  EXPECT_EQ(none.help.toString(), QString::fromLatin1(PublicLinks::helpBase) + QStringLiteral("en/remote"));
  // Equality looks at the resulting links, not at the argument: nullopt and "de" both end up as
  // English and so compare equal.
  EXPECT_EQ(none, PublicLinks(PublicLinks::Product::remote, QStringLiteral("de")));
  EXPECT_NE(none, korean);
  // The user's own languages give one of the two.
  const QString own = PublicLinks(PublicLinks::Product::remote).language;
  EXPECT_TRUE(own == QStringLiteral("en") || own == QStringLiteral("ko"));
}

TEST(PublicLinks, ProductsRoundTripThroughTheirPathSegments) {
  // Going through allProducts() means a product added to that list is checked here without a
  // change to the test.
  for (PublicLinks::Product product : PublicLinks::allProducts())
    EXPECT_EQ(PublicLinks::product(PublicLinks::rawValue(product)), product);
  // Segments match by exact case, and an unknown one gives nullopt rather than some default
  // product.
  EXPECT_EQ(PublicLinks::product(QStringLiteral("Remote")), std::nullopt);
}

}  // namespace
}  // namespace velmoria::ui
