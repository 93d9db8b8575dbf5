#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelmoriaMirrorViewer/Store/MacNameOrder.h"

namespace velmoria {
namespace {

struct Case {
  std::string first;
  std::string second;  // sorts after `first`
};

TEST(MacNameOrderTest, NamesOrderAsPeopleExpectWithNumbersByValue) {
  // Pairs in the order a person expects them; each must also come out
  // reversed when swapped.
  const std::vector<Case> expectedOrder = {
      {"Mac 2", "Mac 10"},
      {"Mac 9", "Mac 10"},
      {"Mac 10", "Mac 100"},
      {"mac 2", "Mac 10"},  // case weighs less than the number
      {"Studio 2 Ultra", "Studio 10"},
      {"a9", "a10"},
      {"a10", "Z"},
      {"apple", "Banana"},  // case weighs less than the letters
      {"Bureau", "Büro"},   // an accent weighs less than the letters
      {"Émile", "Zeta"},
      {"Mac", "Mac 2"},
      {"", "A"},
      {"Mac 2", "Mac 2 (Work)"},
      {"Mac 1.5", "Mac 1.10"},
  };
  for (const char* locale : {"en", "de", "en_US_POSIX", ""}) {
    const MacNameOrder order(locale);
    for (const Case& c : expectedOrder) {
      EXPECT_TRUE(order.before(c.first, c.second)) << locale << ": " << c.first << " < " << c.second;
      EXPECT_FALSE(order.before(c.second, c.first)) << locale << ": " << c.second << " < " << c.first;
    }
  }
}

TEST(MacNameOrderTest, EqualNamesAreNotOrdered) {
  const MacNameOrder order("en");
  for (const std::string name : {"", "Mac 10", "Büro"}) EXPECT_FALSE(order.before(name, name));
}

TEST(MacNameOrderTest, ThePosixLocaleStillOrdersLikeALanguageRatherThanByBytes) {
  const MacNameOrder order("en_US_POSIX");
  EXPECT_TRUE(order.before("alpha", "Beta"));
  EXPECT_TRUE(order.before("Mac 2", "Mac 10"));
}

}  // namespace
}  // namespace velmoria
