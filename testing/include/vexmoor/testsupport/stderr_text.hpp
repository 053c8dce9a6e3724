// What a piece of a test writes to standard error (descriptor 2).
#pragma once

#include <functional>
#include <string>

namespace vexmoor::testsupport {

// Runs `run` with descriptor 2 pointed at a pipe and returns what it wrote.
// A pipe rather than a file, which a file-size limit the run sets could
// refuse; it is read after the run, so only for small amounts (a pipe holds
// 64 KiB).
std::string stderr_of(const std::function<void()>& run);

}  // namespace vexmoor::testsupport
