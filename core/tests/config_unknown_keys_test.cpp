// Keys the schema does not know: named once each, in the order of the file,
// with the nearest known key of the same table as a hint.
#include "base/config_unknown_keys.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vexmoor::config_detail {
namespace {

using Lines = std::vector<std::string>;

TEST(UnknownKeys, NamedWithTheirLineAndTheNearestKnownKey) {
  const struct {
    const char* name;
    const char* toml;
    // The expected lines, with their newlines. Empty means nothing is reported, which is also the
    // outcome for text that does not parse as TOML.
    Lines lines;
  } cases[] = {
      {"all known",
       "theme = \"dark\"\n[broker]\nbroker_type = \"ibkr\"\nbase_url = \"x\"\n[account]\nid = "
       "\"1\"\n"
       "allow_live = false\n[tui]\nrefresh_ms = 5\n[[hotkeys]]\nkey = \"F1\"\naction = "
       "\"limit_buy\"\n",
       {}},
      {"misspelt broker key",
       "[broker]\nbroker_typ = \"ibkr\"\nbase_url = \"x\"\n",
       {"[config] unknown key broker.broker_typ (line 2) ignored: did you mean broker_type?\n"}},
      {"nothing near",
       "[broker]\nbase_url = \"x\"\ncolour = 1\n",
       {"[config] unknown key broker.colour (line 3) ignored\n"}},
      {"in the order of the file",
       "zeta = 1\n[broker]\nbase_url = \"x\"\nallow_live = true\n[tui]\nrefresh = 1\n",
       {"[config] unknown key zeta (line 1) ignored\n",
        "[config] unknown key broker.allow_live (line 4) ignored\n",
        "[config] unknown key tui.refresh (line 6) ignored\n"}},
      {"an unknown table once",
       "[broker]\nbase_url = \"x\"\n[acount]\nid = \"1\"\nallow_live = true\n",
       {"[config] unknown key acount (line 3) ignored: did you mean account?\n"}},
      {"a hotkey's key",
       "[broker]\nbase_url = \"x\"\n[[hotkeys]]\nkey = \"F1\"\naction = \"a\"\nquantty = 1\n",
       {"[config] unknown key hotkeys[0].quantty (line 6) ignored: did you mean quantity?\n"}},
      {"case differs",
       "[broker]\nBase_URL = \"y\"\nbase_url = \"x\"\n",
       {"[config] unknown key broker.Base_URL (line 2) ignored: did you mean base_url?\n"}},
      {"a dotted key",
       "broker.base_url = \"x\"\nbroker.port = 1\n",
       {"[config] unknown key broker.port (line 2) ignored\n"}},
      {"control characters are shown safely",
       "[broker]\nbase_url = \"x\"\n\"a\\u001bb\" = 1\n",
       {"[config] unknown key broker.a\xEF\xBF\xBD"
        "b (line 3) ignored\n"}},
      {"the vendor is known", "[broker]\nbase_url = \"x\"\nvendor = \"acme\"\n", {}},
      {"[risk] is its decoder's to check",
       "[broker]\nbase_url = \"x\"\n[risk]\nmax_order_quantity = 1\n",
       {}},
      {"not TOML", "[broker\n", {}},
  };
  // Comparing whole vectors checks number and order too, not just that a line is present.
  for (const auto& c : cases) EXPECT_EQ(unknown_key_lines(c.toml), c.lines) << c.name;
}

// Ties the example file to the schema: a key left in it after the schema drops or renames it fails
// here.
TEST(UnknownKeys, NoneInTheExampleFile) {
  std::ifstream file(VEXMOOR_EXAMPLE_CONFIG);
  std::stringstream text;
  text << file.rdbuf();
  // A file that could not be opened leaves the text empty, and the check below could then pass
  // without having looked at a key.
  ASSERT_FALSE(text.str().empty());
  EXPECT_EQ(unknown_key_lines(text.str()), Lines{});
}

}  // namespace
}  // namespace vexmoor::config_detail
