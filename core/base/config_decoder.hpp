// Reading the keys of one TOML table against the schema: toml++ reports no
// wrong types, it only yields empty optionals, so the checks and their
// messages are ours. Shared by the decoders of the configuration's sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace vexmoor::config_detail {

// " (line 4, column 13)", or nothing when the node has no position.
std::string location(const toml::source_region& source);

// The first schema fault is kept and reported; reads after it return
// defaults and are discarded by the caller. In the readers `prefix` names
// the table in messages: "broker.", "hotkeys[0]." or "" for the top level.
class Decoder {
 public:
  const std::optional<std::string>& fault() const { return fault_; }

  void fail(std::string description);
  void wrong_type(const std::string& name, std::string_view expected, const toml::node& node);

  const toml::node* find(const toml::table& table, std::string_view key) const {
    return table.get(key);
  }

  std::optional<std::string> optional_string(const toml::table& table, std::string_view prefix,
                                             std::string_view key);
  std::string required_string(const toml::table& table, std::string_view prefix,
                              std::string_view key);
  std::optional<bool> optional_bool(const toml::table& table, std::string_view prefix,
                                    std::string_view key);
  // An integer within [min, max]; `range_text` says what the range is.
  std::optional<std::int64_t> optional_integer(const toml::table& table, std::string_view prefix,
                                               std::string_view key, std::int64_t min,
                                               std::int64_t max, std::string_view range_text);
  // A float; integers are accepted and converted.
  std::optional<double> optional_number(const toml::table& table, std::string_view prefix,
                                        std::string_view key);
  // The table under `key`, or nullptr when the key is absent (or not a
  // table, which is recorded as the fault).
  const toml::table* optional_table(const toml::table& parent, std::string_view key);

 private:
  std::optional<std::string> fault_;
};

}  // namespace vexmoor::config_detail
