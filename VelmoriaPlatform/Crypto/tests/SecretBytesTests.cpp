#include "VelmoriaPlatform/Crypto/SecretBytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <type_traits>

namespace velmoria::platform {
namespace {

// Key material never reaches a stream or a byte string by accident.
template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};
static_assert(!Streamable<SecretBytes>);
static_assert(!std::is_convertible_v<SecretBytes, Bytes>);
static_assert(!std::is_convertible_v<SecretBytes, ByteView>);
static_assert(!std::is_convertible_v<Bytes, SecretBytes>);

TEST(SecretBytes, CopiesAreIndependentAndMovesLeaveNothingBehind) {
  Bytes source(32, 0x5a);
  const auto* buffer = source.data();
  SecretBytes taken(std::move(source));
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): what the move leaves is the point
  ASSERT_EQ(taken.size(), 32u);
  EXPECT_EQ(taken.reveal().data(), buffer);  // taken over, not copied

  SecretBytes copy = taken;
  EXPECT_NE(copy.reveal().data(), taken.reveal().data());
  EXPECT_EQ(copy, taken);

  SecretBytes moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(moved, taken);

  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_FALSE(moved == taken);
  EXPECT_EQ(SecretBytes(), moved);
}

TEST(SecretBytes, EqualityComparesContentAndLength) {
  const Bytes bytes{1, 2, 3, 4};
  EXPECT_EQ(SecretBytes(ByteView(bytes)), SecretBytes(Bytes{1, 2, 3, 4}));
  EXPECT_FALSE(SecretBytes(Bytes{1, 2, 3, 4}) == SecretBytes(Bytes{1, 2, 3, 5}));
  EXPECT_FALSE(SecretBytes(Bytes{1, 2, 3}) == SecretBytes(Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace velmoria::platform
