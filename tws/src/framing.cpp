#include "framing.hpp"

#include <cstring>

#include <fmt/format.h>

namespace tws::wire {

void FrameCutter::feed(std::string_view bytes) {
  const std::span<char> room = space(bytes.size());
  std::memcpy(room.data(), bytes.data(), bytes.size());
  commit(bytes.size());
}

std::span<char> FrameCutter::space(std::size_t count) {
  if (start_ > 0) {
    // Only the unfinished frame's bytes move to the front.
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() - end_ < count) buffer_.resize(end_ + count);
  return {buffer_.data() + end_, buffer_.size() - end_};
}

namespace {

std::uint32_t length_prefix(const char* at) {
  const auto* p = reinterpret_cast<const unsigned char*>(at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

std::size_t FrameCutter::whole_frames() const {
  std::size_t frames = 0;
  for (std::size_t at = start_; end_ - at >= 4; ++frames) {
    const std::uint32_t length = length_prefix(buffer_.data() + at);
    if (length > kMaxFrameLength || end_ - at - 4 < length) break;
    at += 4 + length;
  }
  return frames;
}

FrameCutter::Status FrameCutter::next(std::string_view& payload) {
  const std::size_t available = end_ - start_;
  if (available < 4) return Status::NeedMore;
  const std::uint32_t length = length_prefix(buffer_.data() + start_);
  if (length > kMaxFrameLength) return Status::TooLong;
  if (available - 4 < length) return Status::NeedMore;
  payload = std::string_view(buffer_.data() + start_ + 4, length);
  start_ += 4 + length;
  return Status::Frame;
}

void split_fields(std::string_view payload, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* p = payload.data();
  const char* end = p + payload.size();
  while (p < end) {
    const auto* nul =
        static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
    if (nul == nullptr) {
      fields.emplace_back(p, static_cast<std::size_t>(end - p));
      break;
    }
    fields.emplace_back(p, static_cast<std::size_t>(nul - p));
    p = nul + 1;
  }
}

FrameBuilder& FrameBuilder::add(std::string_view text) {
  out_.append(text);
  out_.push_back('\0');
  return *this;
}

FrameBuilder& FrameBuilder::add(std::int64_t number) {
  fmt::format_to(std::back_inserter(out_), "{}", number);
  out_.push_back('\0');
  return *this;
}

FrameBuilder& FrameBuilder::add_decimal(double value) {
  append_decimal(out_, value);
  out_.push_back('\0');
  return *this;
}

std::string FrameBuilder::finish() {
  const auto length = static_cast<std::uint32_t>(out_.size() - 4);
  out_[0] = static_cast<char>((length >> 24) & 0xFF);
  out_[1] = static_cast<char>((length >> 16) & 0xFF);
  out_[2] = static_cast<char>((length >> 8) & 0xFF);
  out_[3] = static_cast<char>(length & 0xFF);
  return std::move(out_);
}

void append_decimal(std::string& out, double value) {
  // The shortest text that reads back exactly, unless it needs an exponent,
  // which the gateway does not take for prices and quantities.
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", value);
  if (out.find_first_of("eE", start) == std::string::npos) return;
  out.resize(start);
  fmt::format_to(std::back_inserter(out), "{:.15f}", value);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
}

}  // namespace tws::wire
