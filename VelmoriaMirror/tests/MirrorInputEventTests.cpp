/*
 * Checks that input events compare by kind first and then by their values, and that the mouse
 * button and scroll phase enums keep fixed raw numbers. Events are built through one factory per
 * kind, so the table can pair the same coordinates under different kinds.
 */
#include "VelmoriaMirror/Input/MirrorInputEvent.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "VelmoriaMirror/tests/support/RawValueChecks.h"

namespace velmoria {
namespace {

using testsupport::expectRawValues;

TEST(MirrorInputEvent, EqualityComparesCaseThenEveryField) {
  // NaN is unequal even to itself, so an event holding one differs from an identical event, while
  // 0.0 and -0.0 are equal despite their different bits. A bytewise comparison would get both rows
  // wrong.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    MirrorInputEvent a, b;
    bool equal;
  };
  const Case cases[] = {
      {MirrorInputEvent::pointer(0.25, 0.75), MirrorInputEvent::pointer(0.25, 0.75), true},
      {MirrorInputEvent::pointer(0.25, 0.75), MirrorInputEvent::pointer(0.75, 0.25), false},
      {MirrorInputEvent::pointer(0.0, 0.0), MirrorInputEvent::pointer(-0.0, 0.0), true},  // by value
      {MirrorInputEvent::pointer(nan, 0), MirrorInputEvent::pointer(nan, 0), false},      // by value
      {MirrorInputEvent::key(12, true), MirrorInputEvent::key(12, true), true},
      {MirrorInputEvent::key(12, true), MirrorInputEvent::key(12, false), false},
      {MirrorInputEvent::key(12, true), MirrorInputEvent::key(13, true), false},
      {MirrorInputEvent::button(MirrorMouseButton::left, true, 0.5, 0.5),
       MirrorInputEvent::button(MirrorMouseButton::right, true, 0.5, 0.5), false},
      {MirrorInputEvent::button(MirrorMouseButton::left, true, 0.5, 0.5),
       MirrorInputEvent::button(MirrorMouseButton::left, false, 0.5, 0.5), false},
      // Same coordinates in another case are another event.
      {MirrorInputEvent::pointer(0.5, 0.5),
       MirrorInputEvent::button(MirrorMouseButton::left, false, 0.5, 0.5), false},
      {MirrorInputEvent::scroll(0.1, -0.2, MirrorScrollPhase::began),
       MirrorInputEvent::scroll(0.1, -0.2, MirrorScrollPhase::began), true},
      {MirrorInputEvent::scroll(0.1, -0.2, MirrorScrollPhase::began),
       MirrorInputEvent::scroll(0.1, -0.2, MirrorScrollPhase::momentumBegan), false},
      {MirrorInputEvent::text("héllo"), MirrorInputEvent::text("héllo"), true},
      {MirrorInputEvent::text("a"), MirrorInputEvent::text("A"), false},
  };
  for (const Case& c : cases) {
    // The rows have no names, so a failure is identified by its index, found by subtracting the
    // start of the array from the row's address.
    SCOPED_TRACE(testing::Message() << "case index " << (&c - cases));
    EXPECT_EQ(c.a == c.b, c.equal);
    // Swapping the operands checks that equality is symmetric.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(MirrorInputEvent, MouseButtonAndScrollPhaseAcceptOnlyTheirRawValues) {
  // The numbers are part of the contract: inserting an enumerator before an existing one would
  // shift the later values and break this table.
  expectRawValues<MirrorMouseButton>({{0, MirrorMouseButton::left}, {1, MirrorMouseButton::right}});
  expectRawValues<MirrorScrollPhase>({{0, MirrorScrollPhase::began},
                                      {1, MirrorScrollPhase::changed},
                                      {2, MirrorScrollPhase::ended},
                                      {3, MirrorScrollPhase::momentumBegan},
                                      {4, MirrorScrollPhase::momentum},
                                      {5, MirrorScrollPhase::momentumEnded}});
}

}  // namespace
}  // namespace velmoria
