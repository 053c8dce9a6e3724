#include "framing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "wire_helpers.hpp"

namespace tws::wire {
namespace {

using Status = FrameCutter::Status;

std::vector<std::string> cut_all(FrameCutter& cutter) {
  std::vector<std::string> out;
  std::string_view payload;
  while (cutter.next(payload) == Status::Frame) out.emplace_back(payload);
  return out;
}

TEST(FrameCutterTest, CutsSeveralFramesFromOneRead) {
  FrameCutter cutter;
  cutter.feed(test::frame({"9", "1", "7"}) + test::frame({"53", "1"}) + test::frame({}));
  EXPECT_EQ(cut_all(cutter), (std::vector<std::string>{std::string("9\0"
                                                                   "1\0"
                                                                   "7\0",
                                                                   6),
                                                       std::string("53\0"
                                                                   "1\0",
                                                                   5),
                                                       ""}));
}

TEST(FrameCutterTest, JoinsAFrameArrivingByteByByte) {
  const std::string bytes = test::frame({"15", "1", "DU1234567"}) + test::frame({"9", "1", "1"});
  FrameCutter cutter;
  std::vector<std::string> got;
  for (char c : bytes) {
    cutter.feed(std::string_view(&c, 1));
    for (auto& p : cut_all(cutter)) got.push_back(p);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], test::payload({"15", "1", "DU1234567"}));
  EXPECT_EQ(got[1], test::payload({"9", "1", "1"}));
  EXPECT_TRUE(cutter.pending().empty());
}

TEST(FrameCutterTest, ReceivesIntoItsOwnSpace) {
  // As the reader does: bytes land in the cutter's room, in odd pieces; the
  // unfinished frame moves to the front when more room is asked for.
  const std::string bytes = test::frame({"15", "1", "DU1234567"}) + test::frame({"9", "1", "1"}) +
                            test::frame({"62", "1"});
  FrameCutter cutter;
  std::vector<std::string> got;
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    const std::string_view piece = std::string_view(bytes).substr(at, 7);
    const std::span<char> room = cutter.space(piece.size());
    ASSERT_GE(room.size(), piece.size());
    std::copy_n(piece.data(), piece.size(), room.data());
    cutter.commit(piece.size());
    for (auto& p : cut_all(cutter)) got.push_back(p);
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{test::payload({"15", "1", "DU1234567"}),
                                      test::payload({"9", "1", "1"}), test::payload({"62", "1"})}));
  EXPECT_TRUE(cutter.pending().empty());
}

TEST(FrameCutterTest, RefusesALengthAboveTheProtocolLimit) {
  FrameCutter cutter;
  cutter.feed(std::string("\x01\x00\x00\x00", 4));
  std::string_view payload;
  EXPECT_EQ(cutter.next(payload), Status::TooLong);
}

TEST(FrameCutterTest, WaitsForTheRestOfAFrameAtTheLimit) {
  FrameCutter cutter;
  cutter.feed(std::string("\x00\xFF\xFF\xFF", 4));
  std::string_view payload;
  EXPECT_EQ(cutter.next(payload), Status::NeedMore);
}

TEST(FrameCutterTest, CountsTheWholeFramesWaiting) {
  const std::string two = test::frame({"9", "1", "7"}) + test::frame({"53", "1"});
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {two.substr(0, 3), 0},               // part of a length prefix
      {two.substr(0, two.size() - 1), 1},  // the second frame not complete
      {two, 2},
      {two + test::frame({}), 3},  // an empty payload is a frame
      {test::frame({"9"}) + std::string("\x01\x00\x00\x00", 4),
       1},  // then a length above the limit
  };
  for (const auto& [bytes, frames] : cases) {
    FrameCutter cutter;
    cutter.feed(bytes);
    EXPECT_EQ(cutter.whole_frames(), frames) << bytes.size() << " bytes";
  }
  // Counting cuts nothing; frames already cut are not counted.
  FrameCutter cutter;
  cutter.feed(two);
  std::string_view payload;
  ASSERT_EQ(cutter.next(payload), Status::Frame);
  EXPECT_EQ(cutter.whole_frames(), 1u);
  EXPECT_EQ(cut_all(cutter).size(), 1u);
}

TEST(SplitFieldsTest, SplitsOnNulAndKeepsEmptyFields) {
  std::vector<std::string_view> fields;
  split_fields(std::string_view("4\0"
                                "2\0"
                                "-1\0"
                                "\0",
                                8),
               fields);
  EXPECT_EQ(fields, (std::vector<std::string_view>{"4", "2", "-1", ""}));
  split_fields(std::string_view("a\0"
                                "b",
                                3),
               fields);
  EXPECT_EQ(fields, (std::vector<std::string_view>{"a", "b"}));
  split_fields("", fields);
  EXPECT_TRUE(fields.empty());
}

TEST(AppendDecimalTest, WritesPlainDecimalText) {
  const std::pair<double, const char*> cases[] = {
      {150.25, "150.25"},
      {10.0, "10"},
      {0.5, "0.5"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-2.5, "-2.5"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    append_decimal(out, value);
    EXPECT_EQ(out, text) << value;
  }
}

}  // namespace
}  // namespace tws::wire
