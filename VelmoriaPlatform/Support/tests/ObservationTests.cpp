/*
 * Checks how change announcements reach listeners: callbacks append to a list or bump a counter,
 * and the expected contents fix who was told and in which order. Subscriptions are kept in named
 * locals, since replacing one with an empty subscription ends it. The later tests change the set
 * of listeners, or destroy the registrar, from inside a callback.
 */
#include "VelmoriaPlatform/Support/Observation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmoria {
namespace {

TEST(Observation, AFieldAnnouncesOnlyRealChangesToItsListenersThenToItsModel) {
  ObservationRegistrar model;
  Observed<int> field(model, 1);
  std::vector<std::string> heard;
  const ObservationSubscription onModel = model.subscribe([&] { heard.push_back("model"); });
  const ObservationSubscription onField =
      field.subscribe([&] { heard.push_back("field " + std::to_string(*field)); });

  EXPECT_FALSE(field.set(1));
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(field.set(2));
  field.modify([](int& value) { value = 2; });  // in place: told even when equal
  EXPECT_EQ(heard, (std::vector<std::string>{"field 2", "model", "field 2", "model"}));
}

TEST(Observation, ListenersMayEndSubscriptionsAndAddOthersWhileTold) {
  ObservationRegistrar signal;
  std::vector<std::string> heard;
  ObservationSubscription self, other, added;
  self = signal.subscribe([&] {
    heard.push_back("self");
    self = {};
    // Joins for the next announcement only.
    added = signal.subscribe([&] { heard.push_back("added"); });
  });
  const ObservationSubscription ender = signal.subscribe([&] {
    heard.push_back("ender");
    other.cancel();
  });
  other = signal.subscribe([&] { heard.push_back("other"); });

  // self ends and adds during this round, so added waits for the next; ender runs before other and
  // cancels it, which silences other even though the round had begun.
  signal.announce();
  EXPECT_EQ(heard, (std::vector<std::string>{"self", "ender"}));
  signal.announce();
  EXPECT_EQ(heard, (std::vector<std::string>{"self", "ender", "ender", "added"}));
}

TEST(Observation, AListenerMayReleaseTheSignalItHears) {
  auto signal = std::make_unique<ObservationRegistrar>();
  int later = 0;
  // The registrar is destroyed while its own announce() is still on the stack.
  const ObservationSubscription releasing = signal->subscribe([&] { signal.reset(); });
  const ObservationSubscription after = signal->subscribe([&] { ++later; });
  signal->announce();
  EXPECT_FALSE(signal);
  EXPECT_EQ(later, 1) << "those subscribed when it began are still told";
}

}  // namespace
}  // namespace velmoria
