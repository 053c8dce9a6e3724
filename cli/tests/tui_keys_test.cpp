// Key names as the configuration writes them, keys as curses delivers them,
// and the one table built from both.
#include <curses.h>

#include <gtest/gtest.h>

#include "tui/key_names.hpp"
#include "tui/key_table.hpp"

namespace vexmoor::cli::tui {
namespace {

using Kind = Key::Kind;

struct NameCase {
  const char* name;
  Key key;
};

TEST(TuiKeyNames, ParseToTheKeyTheTerminalDelivers) {
  const NameCase cases[] = {
      {"Shift+!", Key::character(U'!')},
      {"Shift+@", Key::character(U'@')},
      {"Alt+1", Key::character(U'1', true)},
      {"Alt+2", Key::character(U'2', true)},
      {"Shift+C", Key::character(U'C')},
      {"shift+c", Key::character(U'C')},
      {"Shift+X", Key::character(U'X')},
      {"c", Key::character(U'c')},
      {"C", Key::character(U'C')},
      {"!", Key::character(U'!')},
      {"+", Key::character(U'+')},
      {"Shift++", Key::character(U'+')},
      {"é", Key::character(U'é')},
      {"Alt+C", Key::character(U'c', true)},
      {"Alt+Shift+C", Key::character(U'C', true)},
      {"Shift+Alt+c", Key::character(U'C', true)},
      {"Ctrl+X", Key::character(0x18)},
      {"ctrl+x", Key::character(0x18)},
      {"Control+A", Key::character(0x01)},
      {"Ctrl+Alt+B", Key::character(0x02, true)},
      {"Ctrl+I", Key::named(Kind::Tab)},
      {"Ctrl+M", Key::named(Kind::Enter)},
      {"F1", Key::function(1)},
      {"f5", Key::function(5)},
      {"F12", Key::function(12)},
      {"Space", Key::character(U' ')},
      {"Tab", Key::named(Kind::Tab)},
      {"Shift+Tab", Key::named(Kind::BackTab)},
      {"Enter", Key::named(Kind::Enter)},
      {"Esc", Key::named(Kind::Escape)},
      {"up", Key::named(Kind::Up)},
      {"PageDown", Key::named(Kind::PageDown)},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = parse_key_name(c.name);
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_EQ(*key, c.key);
  }
}

TEST(TuiKeyNames, RefuseWhatNoTerminalCanDeliverNamingTheFix) {
  struct Bad {
    const char* name;
    const char* says;
  };
  const Bad cases[] = {
      {"", "no key named"},
      {"Shift+", "unknown key"},
      {"Hyper+1", "unknown modifier \"Hyper\""},
      {"Alt+Alt+1", "named twice"},
      {"Shift+1", "name the symbol, e.g. Shift+!"},
      {"Ctrl+1", "Ctrl goes with a letter"},
      {"Ctrl+Shift+X", "leave Shift out"},
      {"F13", "unknown key"},
      {"F0", "unknown key"},
      {"Shift+F1", "bind it without any"},
      {"Alt+Up", "bind it without any"},
      {"Ctrl+Alt+M", "cannot be told apart"},
      {"ab", "unknown key"},
      {"\x1b", "control character"},
      {"\xff", "unknown key"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = parse_key_name(c.name);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().kind(), Error::Kind::Config);
    EXPECT_NE(key.error().text().find(c.says), std::string::npos) << key.error().text();
  }
  // A name from the file reaches the screen's log: no escape sequence in it.
  auto key = parse_key_name("\x1b[2J+x");
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().text().find('\x1b'), std::string::npos);
}

TEST(TuiKeyNames, LabelsNameKeysAsTheConfigurationDoes) {
  const std::pair<Key, const char*> cases[] = {
      {Key::character(U'q'), "q"},
      {Key::character(0x03), "Ctrl+C"},
      {Key::character(U'1', true), "Alt+1"},
      {Key::character(U'C'), "Shift+C"},
      {Key::character(U'!'), "!"},
      {Key::character(U' '), "Space"},
      {Key::function(7), "F7"},
      {Key::named(Kind::BackTab), "Shift+Tab"},
  };
  for (const auto& [key, label] : cases) {
    EXPECT_EQ(key_label(key), label);
    // A label given back as a name is the same key.
    auto parsed = parse_key_name(key_label(key));
    ASSERT_TRUE(parsed.ok()) << label;
    EXPECT_EQ(*parsed, key) << label;
  }
}

TEST(TuiTerminalKeys, CursesCodesBecomeKeys) {
  struct Read {
    bool function_key;
    unsigned code;
    bool alt;
    std::optional<Key> key;
  };
  const Read cases[] = {
      {false, 'j', false, Key::character(U'j')},
      {false, '!', false, Key::character(U'!')},
      {false, 'C', false, Key::character(U'C')},
      {false, '1', true, Key::character(U'1', true)},
      {false, 0x03, false, Key::character(0x03)},
      {false, 0x18, false, Key::character(0x18)},
      {false, '\t', false, Key::named(Kind::Tab)},
      {false, '\n', false, Key::named(Kind::Enter)},
      {false, '\r', false, Key::named(Kind::Enter)},
      {false, 0x1B, false, Key::named(Kind::Escape)},
      {false, 0x7F, false, Key::named(Kind::Backspace)},
      {false, 0xE9, false, Key::character(U'é')},
      {true, static_cast<unsigned>(KEY_F(1)), false, Key::function(1)},
      {true, static_cast<unsigned>(KEY_F(12)), false, Key::function(12)},
      {true, static_cast<unsigned>(KEY_F(13)), false, std::nullopt},
      {true, KEY_BTAB, false, Key::named(Kind::BackTab)},
      {true, KEY_UP, false, Key::named(Kind::Up)},
      {true, KEY_DOWN, true, Key::named(Kind::Down)},
      {true, KEY_BACKSPACE, false, Key::named(Kind::Backspace)},
      {true, KEY_ENTER, false, Key::named(Kind::Enter)},
      {true, KEY_RESIZE, false, std::nullopt},
      {true, KEY_MOUSE, false, std::nullopt},
  };
  for (const Read& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(key_from_terminal(c.function_key, c.code, c.alt), c.key);
  }
}

TEST(TuiTerminalKeys, EveryDefaultBindingIsAKeyTheTerminalSends) {
  // What a user presses for each default binding, as curses reports it.
  const std::pair<const char*, Key> pressed[] = {
      {"Shift+!", *key_from_terminal(false, '!', false)},
      {"Shift+@", *key_from_terminal(false, '@', false)},
      {"Alt+1", *key_from_terminal(false, '1', true)},
      {"Alt+2", *key_from_terminal(false, '2', true)},
      {"Shift+C", *key_from_terminal(false, 'C', false)},
      {"Shift+X", *key_from_terminal(false, 'X', false)},
  };
  const KeyTable table = build_key_table(default_hotkeys());
  EXPECT_TRUE(table.problems.empty());
  for (const auto& [name, key] : pressed) {
    const KeyAction* action = table.find(key);
    ASSERT_NE(action, nullptr) << name;
    ASSERT_TRUE(std::holds_alternative<Hotkey>(*action)) << name;
    EXPECT_EQ(std::get<Hotkey>(*action).key_name, name);
  }
}

HotkeyBinding binding(std::string key, std::string action,
                      std::optional<double> quantity = std::nullopt,
                      std::optional<double> offset = std::nullopt) {
  return {std::move(key), std::move(action), quantity, offset};
}

TEST(TuiKeyTable, BuiltInKeysWithoutBindings) {
  const KeyTable table = build_key_table({});
  const std::pair<Key, BuiltIn> expected[] = {
      {Key::named(Kind::Tab), BuiltIn::FocusNext},
      {Key::named(Kind::BackTab), BuiltIn::FocusPrevious},
      {Key::named(Kind::Up), BuiltIn::SelectUp},
      {Key::character(U'k'), BuiltIn::SelectUp},
      {Key::named(Kind::Down), BuiltIn::SelectDown},
      {Key::character(U'j'), BuiltIn::SelectDown},
      {Key::character(U'/'), BuiltIn::Search},
      {Key::character(U'b'), BuiltIn::BuyTicket},
      {Key::character(U's'), BuiltIn::SellTicket},
      {Key::character(U'x'), BuiltIn::CancelOrder},
      {Key::character(U'q'), BuiltIn::Quit},
      {Key::character(0x03), BuiltIn::Quit},
  };
  for (const auto& [key, built_in] : expected) {
    const KeyAction* action = table.find(key);
    ASSERT_NE(action, nullptr) << key_label(key);
    EXPECT_EQ(std::get<BuiltIn>(*action), built_in) << key_label(key);
  }
  EXPECT_EQ(table.find(Key::character(U'!')), nullptr);
  EXPECT_TRUE(table.problems.empty());
  EXPECT_TRUE(table.replaced.empty());
}

TEST(TuiKeyTable, BindingsOverBuiltInsAndTheOnesLeftOut) {
  const KeyTable table = build_key_table({
      binding("b", "limit_buy", 3, 0.1),    // takes the buy ticket's key
      binding("Ctrl+C", "close_position"),  // takes one of the two quit keys
      binding("Alt+9", "limit_sell", 1),    // no offset: 0
      binding("F2", "market_buy", 1),       // unknown action
      binding("Hyper+1", "limit_buy", 1),   // unparsable key
      binding("F3", "limit_buy"),           // no quantity
      binding("F4", "limit_sell", -2),      // negative quantity
      binding("F5", "limit_sell", 1, std::numeric_limits<double>::infinity()),
      binding("Shift+C", "close_half"),
      binding("shift+c", "close_position"),  // the same key again: the first stays
  });
  const Hotkey* buy = std::get_if<Hotkey>(table.find(Key::character(U'b')));
  ASSERT_NE(buy, nullptr);
  EXPECT_EQ(*buy, (Hotkey{Hotkey::Kind::LimitBuy, 3, 0.1, "b"}));
  const Hotkey* sell = std::get_if<Hotkey>(table.find(Key::character(U'9', true)));
  ASSERT_NE(sell, nullptr);
  EXPECT_EQ(sell->price_offset, 0.0);
  EXPECT_EQ(std::get<Hotkey>(*table.find(Key::character(0x03))).kind, Hotkey::Kind::ClosePosition);
  EXPECT_EQ(std::get<BuiltIn>(*table.find(Key::character(U'q'))), BuiltIn::Quit);
  EXPECT_EQ(std::get<Hotkey>(*table.find(Key::character(U'C'))).kind, Hotkey::Kind::CloseHalf);
  for (const int f : {2, 3, 4, 5}) EXPECT_EQ(table.find(Key::function(f)), nullptr) << f;

  EXPECT_EQ(table.replaced, (std::map<Key, BuiltIn>{{Key::character(U'b'), BuiltIn::BuyTicket},
                                                    {Key::character(0x03), BuiltIn::Quit}}));
  const std::vector<std::string> problems{
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message split over lines
      "Hotkey \"F2\" ignored: unknown action \"market_buy\"; use limit_buy, limit_sell, "
      "close_half, close_position, "
      "stop_loss_breakeven, move_stop or flatten",
      "Hotkey ignored: Key \"Hyper+1\": unknown modifier \"Hyper\"; use Shift, Alt or Ctrl",
      "Hotkey \"F3\" ignored: limit_buy needs a quantity above zero, e.g. quantity = 1",
      "Hotkey \"F4\" ignored: limit_sell needs a quantity above zero, e.g. quantity = 1",
      "Hotkey \"F5\" ignored: price_offset must be a finite number, e.g. price_offset = 0.05",
      "Hotkey \"shift+c\" ignored: the key is already bound by \"Shift+C\"",
  };
  EXPECT_EQ(table.problems, problems);
}

}  // namespace
}  // namespace vexmoor::cli::tui
