// Server-supplied text made safe to write to a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vexmoor/utf8.hpp"

namespace vexmoor {

// What stands in for a character that must not reach a terminal: U+FFFD, the
// Unicode replacement character, so the reader sees that something was there.
inline constexpr std::string_view kTerminalStandIn = text::kReplacementCharacter;

// The longest piece of a response body embedded in an error or trace line.
inline constexpr std::size_t kEmbeddedBodyMaxChars = 500;

// `text` with every control character except tab (C0, DEL, C1 U+0080..U+009F)
// replaced by kTerminalStandIn, and every byte that does not begin a valid
// UTF-8 sequence replaced by kTerminalStandIn (one per byte). A server cannot
// then move the cursor, clear or retitle the screen with an escape sequence.
// Text that needs no replacement comes back unchanged; the result never
// needs replacing again.
std::string terminal_safe(std::string_view text);

// One output line: terminal_safe of everything before a final line feed,
// which is kept. For trace and error lines built with "...\n" templates.
std::string terminal_safe_line(std::string_view line);

// A multi-line text (an indented JSON dump): every line feed kept, each line
// between them made terminal_safe.
std::string terminal_safe_lines(std::string_view text);

// The first `max_chars` characters of `body` (code points; a byte outside a
// valid sequence counts as one), never splitting a UTF-8 sequence.
std::string_view body_excerpt(std::string_view body, std::size_t max_chars = kEmbeddedBodyMaxChars);

}  // namespace vexmoor
