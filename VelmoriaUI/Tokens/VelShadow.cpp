/*
 * Folds a shadow's fields into one hash, one after another, so that shadows that compare equal
 * also hash alike.
 */
#include "VelmoriaUI/Tokens/VelShadow.h"

#include <functional>

namespace velmoria::ui::Vel {

namespace {

void combine(std::size_t& seed, std::size_t value) {
  // Mixing in the shifted seed makes order matter: swapping x and y generally changes the result.
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// -0 == 0 for the comparison, so it must hash like 0 too.
std::size_t hashLength(double value) {
  return std::hash<double>{}(value == 0 ? 0.0 : value);
}

}  // namespace

// Hash only fields that operator== compares, or equal shadows could hash apart.
std::size_t hashValue(const Shadow& shadow) {
  std::size_t seed = std::hash<bool>{}(shadow.inset);
  combine(seed, hashLength(shadow.x));
  combine(seed, hashLength(shadow.y));
  combine(seed, hashLength(shadow.blur));
  combine(seed, hashLength(shadow.spread));
  combine(seed, std::hash<std::uint32_t>{}(shadow.color));
  combine(seed, hashLength(shadow.alpha));
  return seed;
}

}  // namespace velmoria::ui::Vel
