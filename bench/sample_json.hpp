// Generated JSON shaped like the platform's stream payloads, for benchmarks.
#pragma once

#include <cstddef>
#include <string>

namespace vexmoor::bench {

// JSON arrays of `count` records with a realistic mix of optional fields,
// nested legs, numeric and text ids, and additionalFields maps. The output is
// deterministic for a given count.
std::string orders_json(std::size_t count);
std::string positions_json(std::size_t count);
std::string instruments_json(std::size_t count);

}  // namespace vexmoor::bench
