// Reading the scenario file: an object reader that reports every mistake
// with the path of the offending value, shared by the scenario's parts.
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wire.hpp"

namespace vexmoor::tws_sim::scenario_detail {

using ordered_json = nlohmann::ordered_json;

// A mistake in the scenario file, with the path of the offending value.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one JSON object; every key must be read, so typos are reported.
class ObjectReader {
 public:
  ObjectReader(const ordered_json& value, std::string path)
      : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) fail(path_.empty() ? "scenario" : path_, "must be an object");
  }

  bool has(const char* key) const { return value_.contains(key); }

  const ordered_json& get(const char* key) {
    seen_.insert(key);
    return value_.at(key);
  }

  std::string at(const char* key) const {
    return path_.empty() ? std::string(key) : path_ + "." + key;
  }

  std::string text(const char* key, std::string fallback) {
    if (!has(key)) return fallback;
    const auto& v = get(key);
    if (!v.is_string()) fail(at(key), "must be a string");
    return v.get<std::string>();
  }

  std::string required_text(const char* key) {
    if (!has(key)) fail(at(key), "is required");
    return text(key, "");
  }

  std::int64_t integer(const char* key, std::int64_t fallback) {
    if (!has(key)) return fallback;
    const auto& v = get(key);
    if (!v.is_number_integer()) fail(at(key), "must be an integer");
    return v.get<std::int64_t>();
  }

  std::int64_t required_integer(const char* key) {
    if (!has(key)) fail(at(key), "is required");
    return integer(key, 0);
  }

  double real(const char* key, double fallback) {
    if (!has(key)) return fallback;
    const auto& v = get(key);
    if (!v.is_number()) fail(at(key), "must be a number");
    return v.get<double>();
  }

  bool boolean(const char* key, bool fallback) {
    if (!has(key)) return fallback;
    const auto& v = get(key);
    if (!v.is_boolean()) fail(at(key), "must be true or false");
    return v.get<bool>();
  }

  // A number as wire text: JSON numbers are formatted as TWS writes them,
  // strings pass unchanged (for exact spellings), null gives `null_text`.
  std::string wire_number(const char* key, std::string fallback,
                          std::string_view null_text = kUnsetDouble) {
    if (!has(key)) return fallback;
    return wire_text(get(key), at(key), null_text);
  }

  std::string required_wire_number(const char* key) {
    if (!has(key)) fail(at(key), "is required");
    return wire_number(key, "");
  }

  void finish() const {
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      if (!seen_.count(it.key())) fail(at(it.key().c_str()), "is not a known key");
    }
  }

  [[noreturn]] static void fail(const std::string& path, const std::string& what) {
    throw ScenarioError(path + " " + what);
  }

  static std::string wire_text(const ordered_json& v, const std::string& path,
                               std::string_view null_text) {
    if (v.is_null()) return std::string(null_text);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_float()) return format_double(v.get<double>());
    fail(path, "must be a number, a string or null");
  }

 private:
  const ordered_json& value_;
  std::string path_;
  std::set<std::string> seen_;
};

inline const ordered_json& array_at(ObjectReader& reader, const char* key) {
  const auto& v = reader.get(key);
  if (!v.is_array()) ObjectReader::fail(reader.at(key), "must be an array");
  return v;
}

inline std::string item_path(const std::string& base, std::size_t index) {
  return base + "[" + std::to_string(index) + "]";
}

}  // namespace vexmoor::tws_sim::scenario_detail
