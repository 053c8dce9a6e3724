// The highest order id this program has placed through one gateway address
// and client id, kept across runs: a gateway that restarted may hand out a
// lower nextValidId, and an id an old order had must not be given again
// (its later fills would be credited to the wrong order).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "vexmoor/log.hpp"

namespace vexmoor::ibkr {

class OrderIdFloor {
 public:
  // The floor of `address` and `client_id` in the state folder; without a
  // state folder it keeps nothing. A file that does not read as a number is
  // reported and kept beside as ".corrupt".
  static OrderIdFloor open(const std::string& address, int client_id);
  // The same in a folder of the caller's.
  static OrderIdFloor open_in(const std::filesystem::path& folder, const std::string& address,
                              int client_id);

  // The highest id recorded, 0 when none.
  int highest() const { return highest_; }
  // Records `order_id` when it is above the highest, replacing the file
  // atomically; a failure is reported, never fatal.
  void record(int order_id);

 private:
  OrderIdFloor(std::optional<std::filesystem::path> file, int highest)
      : file_(std::move(file)), highest_(highest) {}

  std::optional<std::filesystem::path> file_;
  int highest_ = 0;
};

}  // namespace vexmoor::ibkr
