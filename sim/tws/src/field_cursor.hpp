// Reads the fields of one request in order, converting each by its TWS type
// and recording it by name, so that every decoded request can be logged whole.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexmoor::tws_sim {

using ordered_json = nlohmann::ordered_json;

// Why a request was refused; the gateway answers with the matching error code.
enum class RequestProblem {
  None,
  Unknown,     // message id this gateway does not serve: logged and ignored
  Unreadable,  // fields missing, extra or not of their type: error 320
  Invalid,     // readable, but not acceptable (version, server version): error 321
};

class DecodeError : public std::runtime_error {
 public:
  DecodeError(RequestProblem problem, const std::string& what)
      : std::runtime_error(what), problem_(problem) {}
  RequestProblem problem() const { return problem_; }

 private:
  RequestProblem problem_;
};

class FieldCursor {
 public:
  // Reads `raw` from index 1 (index 0 is the message id) into `out`.
  FieldCursor(const std::vector<std::string>& raw, ordered_json& out);

  std::string str(const char* name);
  std::int64_t integer(const char* name);
  // A "max" int: empty or 2147483647 is unset (null).
  std::optional<std::int64_t> int_max(const char* name);
  double dbl(const char* name);
  // A "max" double: empty or the largest double is unset (null).
  std::optional<double> dbl_max(const char* name);
  bool boolean(const char* name);
  // A decimal quantity; empty is unset (null).
  std::optional<double> decimal(const char* name);

  // The message's version field, which must be `expected`.
  std::int64_t version(std::int64_t expected);
  // A version field of which clients send either value.
  std::int64_t version_one_of(std::int64_t first, std::int64_t second);
  // An integer that an error reply about this request should carry.
  std::int64_t request_id(const char* name);

  // Names the object that following fields are recorded into (for blocks).
  void set_target(ordered_json* target) { target_ = target; }
  ordered_json* target() const { return target_; }

  bool at_end() const { return next_ >= raw_.size(); }
  void expect_end() const;

  std::optional<std::int64_t> recorded_version() const { return version_; }
  std::int64_t error_id() const { return error_id_; }

 private:
  const std::string& take(const char* name);

  const std::vector<std::string>& raw_;
  ordered_json* target_;
  std::size_t next_ = 1;
  std::optional<std::int64_t> version_;
  std::int64_t error_id_ = -1;
};

// Whole-text conversions; nothing when the text is not exactly a number.
std::optional<std::int64_t> parse_int(const std::string& text);
std::optional<double> parse_double(const std::string& text);

}  // namespace vexmoor::tws_sim
