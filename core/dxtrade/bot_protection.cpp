#include "dxtrade/bot_protection.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <fmt/format.h>

#include "vexmoor/log.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::dxtrade {
namespace {

// Headers only a bot protection sets on its refusals.
constexpr std::array<std::string_view, 2> kChallengeHeaders = {"cf-mitigated", "x-datadome"};

// Marks of the challenge pages of the common protections, in lower case.
constexpr std::array<std::string_view, 5> kChallengePageMarks = {
    "<title>just a moment",              // Cloudflare's browser check
    "attention required! | cloudflare",  // Cloudflare's block page
    "/cdn-cgi/challenge-platform/",      // Cloudflare's challenge script
    "captcha-delivery.com",              // DataDome
    "_incapsula_resource",               // Imperva
};

// A challenge page is small; its marks sit near its start.
constexpr std::size_t kPageBytesLooked = 64 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool is_bot_challenge(long status, const HeaderPairs& headers, std::string_view body) {
  if (status != 403 && status != 429) return false;
  for (const auto& [name, value] : headers) {
    const std::string key = lower(name);
    if (std::find(kChallengeHeaders.begin(), kChallengeHeaders.end(), key) !=
        kChallengeHeaders.end())
      return true;
  }
  const std::string page = lower(body.substr(0, kPageBytesLooked));
  return std::any_of(kChallengePageMarks.begin(), kChallengePageMarks.end(),
                     [&](std::string_view mark) { return page.find(mark) != std::string::npos; });
}

std::optional<Error> bot_protection_refusal(long status, const HeaderPairs& headers,
                                            std::string_view body, std::string_view step) {
  if (!is_bot_challenge(status, headers, body)) return std::nullopt;
  if (debug_enabled()) {
    log::write(fmt::format("[auth] bot protection page at {} (HTTP {}): {}\n", step, status,
                           body_excerpt(body)));
  }
  return Error::login(
      fmt::format("The platform's bot protection refused this client (HTTP {} at {}); log in once "
                  "in a browser from this machine, or ask the firm for API access",
                  status, step));
}

}  // namespace vexmoor::dxtrade
