// The per-message decoders behind decode(). Each returns the record or an
// Undecodable.
#pragma once

#include <span>
#include <string_view>

#include "decode.hpp"
#include "field_reader.hpp"

namespace tws::wire::detail {

Message decode_open_order(std::span<const std::string_view> fields, int server_version);
Message decode_order_status(std::span<const std::string_view> fields, int server_version);
Message decode_exec_details(std::span<const std::string_view> fields, int server_version);
Message decode_exec_details_end(std::span<const std::string_view> fields);
Message decode_commission_report(std::span<const std::string_view> fields);
Message decode_contract_data(std::span<const std::string_view> fields, int server_version);
Message decode_symbol_samples(std::span<const std::string_view> fields, int server_version);
Message decode_tick_price(std::span<const std::string_view> fields, int server_version);
Message decode_tick_size(std::span<const std::string_view> fields);
Message decode_tick_string(std::span<const std::string_view> fields);
Message decode_tick_generic(std::span<const std::string_view> fields);
Message decode_tick_req_params(std::span<const std::string_view> fields);
Message decode_tick_snapshot_end(std::span<const std::string_view> fields);
Message decode_market_data_type(std::span<const std::string_view> fields);

// The request id at a fixed position, when it reads as one: a message that
// does not decode can still end the request it answers.
std::optional<std::int32_t> request_id_at(std::span<const std::string_view> fields,
                                          std::size_t index);

// The record when the reader is still good, else an Undecodable naming the
// first problem.
template <class T>
Message finish(const FieldReader& reader, int message_id, T&& record,
               std::optional<std::int32_t> request_id = std::nullopt) {
  if (reader.ok()) return Message(std::forward<T>(record));
  return Undecodable{message_id, request_id, reader.problem()};
}

}  // namespace tws::wire::detail
