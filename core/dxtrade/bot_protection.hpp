// Prop-firm platforms often sit behind a bot protection (Cloudflare and the
// like) that answers a program with a challenge page meant for a browser.
// Such a refusal is told in one line instead of the page's HTML.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vexmoor/error.hpp"

namespace vexmoor::dxtrade {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Whether an answer is a bot-protection challenge: status 403 or 429 with a
// challenge header (cf-mitigated, x-datadome) or a challenge page ("Just a
// moment...", Cloudflare's "Attention Required!", a challenge script).
bool is_bot_challenge(long status, const HeaderPairs& headers, std::string_view body);

// Error::Login "The platform's bot protection refused this client (HTTP 403
// at <step>); log in once in a browser from this machine, or ask the firm
// for API access" when the answer is a challenge, else nothing. The page
// itself goes to standard error only with VEXMOOR_DEBUG.
std::optional<Error> bot_protection_refusal(long status, const HeaderPairs& headers,
                                            std::string_view body, std::string_view step);

}  // namespace vexmoor::dxtrade
