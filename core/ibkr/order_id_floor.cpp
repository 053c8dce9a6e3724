/*
 * Reads one number from a small text file at opening and rewrites that file whenever a larger one
 * is recorded. The path and the number, or 0, are settled in open_in, which open calls once it has
 * a folder. From then on record compares with the number in memory and does not read the file
 * again, so two objects on one file do not see each other's ids.
 */
#include "ibkr/order_id_floor.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/config_file.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor::ibkr {
namespace {

// "127.0.0.1:4002" and 7 as "127.0.0.1_4002-7": one file per gateway and
// client id.
std::string file_name(const std::string& address, int client_id) {
  return fmt::format("{}-{}", config_detail::file_name_part(address), client_id);
}

std::optional<int> parse_id(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that does not fit, so the end check is what refuses
  // "12x". "57\n" gives 57; "-3", an empty text and a number too large for int give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
    return std::nullopt;
  return value;
}

}  // namespace

OrderIdFloor OrderIdFloor::open(const std::string& address, int client_id) {
  auto folder = state_directory();
  if (!folder) return OrderIdFloor(std::nullopt, 0);
  return open_in(*folder / "ibkr-order-ids", address, client_id);
}

OrderIdFloor OrderIdFloor::open_in(const std::filesystem::path& folder, const std::string& address,
                                   int client_id) {
  const std::filesystem::path file = folder / file_name(address, client_id);
  std::ifstream in(file);
  if (!in) return OrderIdFloor(file, 0);
  std::stringstream text;
  text << in.rdbuf();
  if (const auto highest = parse_id(text.str())) return OrderIdFloor(file, *highest);
  // Kept for whoever wants to look; the gateway's own id counts until the
  // next order writes a good file.
  const auto kept = config_detail::keep_as_corrupt(file);
  log::write(fmt::format(
      "[ibkr] {} does not hold an order id; kept as {}, the gateway's next id is used\n",
      file.string(), kept ? kept->string() : file.string() + ".corrupt"));
  return OrderIdFloor(file, 0);
}

void OrderIdFloor::record(int order_id) {
  if (order_id <= highest_) return;
  // Raised before the write, so the floor holds for this run even when the file cannot be
  // replaced.
  highest_ = order_id;
  if (!file_) return;
  std::error_code failed;
  std::filesystem::create_directories(file_->parent_path(), failed);
  auto written = config_detail::replace_file_atomically(*file_, fmt::format("{}\n", order_id));
  if (!written) {
    log::write(fmt::format("[ibkr] cannot keep the last order id in {}: {}\n", file_->string(),
                           written.error().text()));
  }
}

}  // namespace vexmoor::ibkr
