// The word a slip most likely meant, for "did you mean ...?" hints (a
// misspelt command, an unknown configuration key).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmoor {

// The nearest of `names` to `word` within two edits (an insertion,
// deletion, substitution or swap of neighbours each), the case of `word`
// ignored; absent when none is that near. `names` are in lower case.
std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& names);

}  // namespace vexmoor
