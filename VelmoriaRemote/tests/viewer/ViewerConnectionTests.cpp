// Which links the viewer window takes, and how each operation moves the
// route and the problem: tables of links and of operation sequences.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Session/MirrorPairingLink.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"
#include "VelmoriaRemote/Viewer/ViewerConnection.h"
#include "VelmoriaRemote/tests/viewer/support/ViewerTestValues.h"

namespace velmoria {
namespace {

using viewermodeltest::invitation;
using viewermodeltest::savedPair;

// Serves twice: as the scheme linkFor builds links with by default, and as the one open() is told
// to accept.
constexpr std::string_view scheme = "com.velmoria.remote";

// The bytes 0x10 to 0x1F, while otherID runs from 0x30 to 0x3F, so the two identities can't be
// equal by accident.
const Bytes ownMacID = testsupport::sequence(0x10, 16);
const Bytes otherID = testsupport::sequence(0x30, 16);

// Passing another scheme changes only how the link starts; the values inside it are made the same
// way.
std::string linkFor(const MirrorSessionValues& values, std::string_view linkScheme = scheme) {
  return MirrorPairingLink::make(linkScheme, values);
}

TEST(ViewerConnection, TakesOnlyUsableLinksOfThisApplicationToAnotherComputer) {
  const MirrorSessionValues plain = invitation(4000);
  const std::string good = linkFor(plain);
  // Starts at the '#' itself, so the cases below can put it straight after a different scheme or
  // host. Such a link then differs from the good one only in front of the '#', and a refusal can
  // only come from there.
  const std::string fragment = good.substr(good.find('#'));
  struct Case {
    const char* what;
    std::optional<std::string> link;
    std::optional<Bytes> ownMac;
    // Decides both expectations: with a problem no route may remain, without one there must be a
    // route.
    std::optional<std::string> problem;  // none: accepted
  };
  // The rows with a computer identity show that only a match with ownMac is refused. The same link
  // that gives "viewerOwnMac" is accepted when ownMac is empty, and a link that names no computer
  // is accepted too.
  const std::vector<Case> cases = {
      {"a link of this application", good, ownMacID, std::nullopt},
      {"the scheme in capitals", linkFor(plain, "COM.Velmoria.REMOTE"), ownMacID, std::nullopt},
      {"no link at all", std::nullopt, ownMacID, "viewerNotOurLink"},
      {"another application's scheme", "org.example.viewer://connect" + fragment, ownMacID,
       "viewerNotOurLink"},
      {"a host other than connect", std::string(scheme) + "://open" + fragment, ownMacID, "viewerNotOurLink"},
      {"an empty fragment", std::string(scheme) + "://connect#", ownMacID, "viewerNotOurLink"},
      {"no fragment", std::string(scheme) + "://connect", ownMacID, "viewerNotOurLink"},
      {"a fragment that is not base64url", std::string(scheme) + "://connect#%%%", ownMacID,
       "viewerNotOurLink"},
      {"text that is no link", "Desk at 192.0.2.7", ownMacID, "viewerNotOurLink"},
      {"this very computer", linkFor(invitation(4000, ownMacID)), ownMacID, "viewerOwnMac"},
      {"another computer", linkFor(invitation(4000, otherID)), ownMacID, std::nullopt},
      {"a computer while this one has no identity", linkFor(invitation(4000, ownMacID)), std::nullopt,
       std::nullopt},
      {"a link without a computer identity", good, ownMacID, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whatever was shown before: a refusal ends it, an acceptance replaces it.
    ViewerConnection connection(c.ownMac);
    // Gives the connection a route before the link arrives. Without it, a refused link would leave
    // no route simply because there had never been one.
    connection.view(savedPair(0x50));
    connection.open(c.link, scheme);
    EXPECT_EQ(connection.problem, c.problem);
    // A route and a problem exclude each other: each case ends with exactly one of them.
    EXPECT_EQ(connection.route.has_value(), !c.problem.has_value());
    if (connection.route) {
      // The route must now hold the link's values. Had the saved computer from above stayed,
      // get_if would return null, as the target would still be a MirrorDevicePair.
      const auto* values = std::get_if<MirrorSessionValues>(&connection.route->target);
      // Ends the whole test on failure, not just this case, so the null pointer is not read on the
      // next line.
      ASSERT_NE(values, nullptr);
      // Every accepted link in the table was made with port 4000, whereas savedPair uses 4100.
      EXPECT_EQ(values->port, 4000);
    }
  }
}

// One step of a sequence and what it leaves: no route, the route of the
// step before, or a new one; and the problem.
enum class Route { none, same, fresh };

// A step is judged against the step just before it, not against the start of the sequence.
struct Step {
  std::function<void(ViewerConnection&)> run;
  Route route;
  std::optional<std::string> problem;
};

// Lets the sequences open invitations by their values. The link text is built anew each time, so
// "the same link" means equal text, not the same string object.
void openLink(ViewerConnection& connection, const MirrorSessionValues& values) {
  connection.open(linkFor(values), scheme);
}

TEST(ViewerConnection, KeepsTheViewingForTheSameTargetAndMakesANewOneForAnother) {
  // The two invitations differ in port and in whether they name a computer, so neither can pass
  // for the other.
  const MirrorSessionValues a = invitation(4001, otherID);
  const MirrorSessionValues b = invitation(4002);
  const MirrorDevicePair p = savedPair(0x40);
  // Keeps the identifier and key and changes just the address. The sequence using it expects a
  // fresh route, which shows that the whole record counts and not the identifier alone.
  MirrorDevicePair moved = p;
  moved.addresses.addresses = {"192.0.2.44"};
  // A proper web address, refused for its scheme, while the next one is a proper link of ours,
  // refused for the computer it names. The two give different problems, so one can be seen
  // replacing the other.
  const auto refuse = [](ViewerConnection& c) { c.open(std::string("https://example.org"), scheme); };
  const auto own = [](ViewerConnection& c) { openLink(c, invitation(4003, ownMacID)); };

  struct Sequence {
    const char* what;
    std::vector<Step> steps;
  };
  // The steps capture a, b, p and moved by reference, so they must run while this test's locals
  // are alive, as they do below. Example, the refused link: the first step gives some id, the
  // refusal leaves none, and the third step passes with whatever id it gets, since there is
  // nothing before it to equal.
  const std::vector<Sequence> sequences = {
      {"the same link twice",
       {{[&](auto& c) { openLink(c, a); }, Route::fresh, {}},
        {[&](auto& c) { openLink(c, a); }, Route::same, {}}}},
      {"another link",
       {{[&](auto& c) { openLink(c, a); }, Route::fresh, {}},
        {[&](auto& c) { openLink(c, b); }, Route::fresh, {}}}},
      {"the same saved computer twice",
       {{[&](auto& c) { c.view(p); }, Route::fresh, {}}, {[&](auto& c) { c.view(p); }, Route::same, {}}}},
      {"a saved computer whose record changed",
       {{[&](auto& c) { c.view(p); }, Route::fresh, {}},
        {[&](auto& c) { c.view(moved); }, Route::fresh, {}}}},
      {"a link, then a saved computer, then the link again",
       {{[&](auto& c) { openLink(c, a); }, Route::fresh, {}},
        {[&](auto& c) { c.view(p); }, Route::fresh, {}},
        {[&](auto& c) { openLink(c, a); }, Route::fresh, {}}}},
      {"a refused link ends the viewing; the next link starts anew and clears the problem",
       {{[&](auto& c) { openLink(c, a); }, Route::fresh, {}},
        {refuse, Route::none, "viewerNotOurLink"},
        {[&](auto& c) { openLink(c, a); }, Route::fresh, {}}}},
      {"a link to this computer, then a saved computer clears the problem",
       {{own, Route::none, "viewerOwnMac"}, {[&](auto& c) { c.view(p); }, Route::fresh, {}}}},
      {"one refusal replaces the other",
       {{own, Route::none, "viewerOwnMac"}, {refuse, Route::none, "viewerNotOurLink"}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    ViewerConnection connection(ownMacID);
    // Empty at the start, so a first step can be expected to give none or fresh; same would fail
    // there.
    std::optional<QUuid> before;
    for (std::size_t index = 0; index < sequence.steps.size(); ++index) {
      SCOPED_TRACE("step " + std::to_string(index + 1));
      const Step& step = sequence.steps[index];
      step.run(connection);
      EXPECT_EQ(connection.problem, step.problem);
      // The id stands for the viewing: it stays while the same target is shown and changes when a
      // new viewing begins.
      const std::optional<QUuid> now = connection.route ? std::optional(connection.route->id) : std::nullopt;
      switch (step.route) {
        case Route::none:
          EXPECT_FALSE(now.has_value());
          break;
        case Route::same:
          // The check for a value is needed, because two empty optionals compare equal and a
          // missing route would pass as the same one.
          EXPECT_TRUE(now.has_value() && now == before);
          break;
        case Route::fresh:
          EXPECT_TRUE(now.has_value() && now != before);
          break;
      }
      // Also stores an empty id after a refusal, so the next step is compared with "no route" and
      // not with the viewing that was ended.
      before = now;
    }
  }
}

// Uses one connection for a saved computer and then for a link, so the second half also shows the
// target being replaced by one of the other kind.
TEST(ViewerConnection, ShowsWhatItWasGiven) {
  ViewerConnection connection(ownMacID);
  const MirrorDevicePair p = savedPair(0x60);
  connection.view(p);
  ASSERT_TRUE(connection.route);
  EXPECT_EQ(connection.route->target, ViewingTarget(p));

  const MirrorSessionValues a = invitation(4010);
  openLink(connection, a);
  ASSERT_TRUE(connection.route);
  EXPECT_EQ(connection.route->target, ViewingTarget(a));
  // Neither operation may alter the identity given at construction, as later links are still
  // checked against it.
  EXPECT_EQ(connection.ownMac(), ownMacID);
}

}  // namespace
}  // namespace velmoria
