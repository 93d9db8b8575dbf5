#pragma once

namespace velmoria {

// Visits a variant with one lambda per case: std::visit(Overloaded{...}, v).
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace velmoria
