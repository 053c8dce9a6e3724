// One visitor made of several lambdas, for std::visit over the events.
#pragma once

namespace vexmoor::cli {

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace vexmoor::cli
