#pragma once

// A check of an enumeration's raw values over every byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria::testsupport {

// Only the `listed` raw values give a case, and each case gives its raw value back.
template <class E>
void expectRawValues(const std::map<std::uint8_t, E>& listed) {
  for (int raw = 0; raw <= 255; ++raw) {
    SCOPED_TRACE(::testing::Message() << "raw " << raw);
    const auto found = listed.find(static_cast<std::uint8_t>(raw));
    const std::optional<E> expected = found == listed.end() ? std::nullopt : std::optional<E>(found->second);
    EXPECT_EQ(fromRaw<E>(static_cast<std::uint8_t>(raw)), expected);
    if (expected) {
      EXPECT_EQ(rawValue(*expected), raw);
    }
  }
}

}  // namespace velmoria::testsupport
