#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velmoria::ui::Vel {

// One layer of a shadow stack. Equal, and hashed alike, when every field is
// equal; 0 and -0 count as the same length.
struct Shadow {
  // Drawn inside the shape (inner shadow or inner ring) rather than as a drop
  // shadow outside it.
  bool inset = false;
  double x = 0;
  // Positive is down.
  double y = 0;
  // Blur length; the drawing radius is blur / 2.
  double blur = 0;
  // For inset layers, the width of an inner ring.
  double spread = 0;
  // 0xRRGGBB, sRGB.
  std::uint32_t color = 0;
  double alpha = 0;

  friend bool operator==(const Shadow&, const Shadow&) = default;

  using Stack = std::array<Shadow, 4>;
  // The primary button's stacks: light at rest and under the pointer, dark at
  // rest and under the pointer.
  static const Stack primary;
  static const Stack primaryHover;
  static const Stack primaryDark;
  static const Stack primaryDarkHover;
};

inline constexpr Shadow::Stack Shadow::primary = {{
    {true, 1, 1, 2, 0, 0xFFFFFF, 0.4},
    {true, -1, -1, 2, 0, 0xFFFFFF, 0.24},
    {false, 0, 1, 1, 0, 0x000000, 0.2},
    {false, 0, 3, 8, 0, 0x000000, 0.12},
}};
inline constexpr Shadow::Stack Shadow::primaryHover = {{
    {true, 1, 1, 2, 0, 0xFFFFFF, 0.52},
    {true, -1, -1, 2, 0, 0xFFFFFF, 0.31},
    {false, 0, 1, 1, 0, 0x000000, 0.2},
    {false, 0, 3, 8, 0, 0x000000, 0.12},
}};
inline constexpr Shadow::Stack Shadow::primaryDark = {{
    {true, 0, 0, 0, 1, 0x000000, 0.08},
    {true, -1, -1, 2, 0, 0x000000, 0.14},
    {false, 0, 1, 1, 0, 0x000000, 0.1},
    {false, 0, 3, 8, 0, 0x000000, 0.08},
}};
inline constexpr Shadow::Stack Shadow::primaryDarkHover = {{
    {true, 0, 0, 0, 1, 0x000000, 0.08},
    {true, -1, -1, 2, 0, 0x000000, 0.18},
    {false, 0, 1, 1, 0, 0x000000, 0.1},
    {false, 0, 3, 8, 0, 0x000000, 0.08},
}};

std::size_t hashValue(const Shadow& shadow);

}  // namespace velmoria::ui::Vel

template <>
struct std::hash<velmoria::ui::Vel::Shadow> {
  std::size_t operator()(const velmoria::ui::Vel::Shadow& shadow) const {
    return velmoria::ui::Vel::hashValue(shadow);
  }
};
