// The texts of the lookups: symbol search hits and an instrument's details.
// Pure functions; server texts are made terminal-safe here.
#pragma once

#include <string>
#include <vector>

#include "vexmoor/types.hpp"

namespace vexmoor::cli {

// One row per hit (symbol, type, description) under a header, or
// "No matches.".
std::string search_text(const std::vector<SymbolSuggest>& hits);

// One "Name: value" line per field the instrument has.
std::string instrument_text(const Instrument& instrument);

}  // namespace vexmoor::cli
