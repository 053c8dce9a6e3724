/*
 * Keeps an append-only log of orders sent and what became of them, one JSON object per line.
 * Opening a journal makes its folder and file; after that each record opens the path again,
 * appends one line and flushes it before reporting success. A sent line has to come before the
 * outcome lines that share its ref, because reading joins them in file order into one entry per
 * send. Lines that cannot be used turn into warnings, so a damaged line does not hide the others.
 * No descriptor or lock is held between calls: the file itself is the shared state.
 */
#include "vexmoor/journal.hpp"
#include "vexmoor/types.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/config_file.hpp"
#include "base/text.hpp"

namespace vexmoor {
namespace {

using Json = nlohmann::json;

constexpr const char* kJournalName = "journal.jsonl";

// Takes the error code as an argument, so a caller can save errno before close() changes it.
Error system_error(const std::string& what, int code) {
  return Error::io(
      fmt::format("{}: {}", what, std::error_code(code, std::system_category()).message()));
}

// An absent value leaves its key out instead of writing null; optional_member turns the missing
// key back into nothing.
void put_optional(Json& line, const char* key, const std::optional<std::string>& value) {
  if (value) line[key] = *value;
}

// A missing member and one that is not a string both read as empty text, so odd input does not
// throw.
std::string text_member(const Json& line, const char* key) {
  const auto found = line.find(key);
  return found != line.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Unlike text_member, keeps a missing value apart from an empty one.
std::optional<std::string> optional_member(const Json& line, const char* key) {
  const auto found = line.find(key);
  if (found == line.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A time that is missing or unreadable becomes 0, and the entry is kept.
std::int64_t time_member(const Json& line) {
  return journal_time_ms(text_member(line, "time")).value_or(0);
}

// Compact output stays on one line, since JSON escapes line breaks inside strings; read() depends
// on that. Invalid UTF-8 is replaced, where the default handler would throw and lose the record.
std::string dump(const Json& line) {
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// No outcome at all counts as open: the program may have ended between the send and its record.
// Any word not listed here counts as settled, so a new unsettled outcome must be added.
bool outcome_is_open(const std::optional<JournalOutcome>& outcome) {
  return !outcome || outcome->outcome == "unknown" || outcome->outcome == "interrupted" ||
         outcome->outcome == "not_confirmed";
}

Result<Journal> Journal::open_default() {
  auto folder = state_directory();
  if (!folder) return std::move(folder).error();
  return open(*folder / kJournalName);
}

Result<Journal> Journal::open(std::filesystem::path file) {
  // A bare file name has no parent, and then there is no folder to make.
  if (file.has_parent_path()) {
    if (auto made = config_detail::make_private_folder(file.parent_path()); !made)
      return std::move(made).error();
  }
  // Created with its final mode in one step: never readable by others,
  // not even for a moment.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // A path that cannot be created or written is reported here rather than at the first record.
  if (fd < 0) return system_error("cannot open the order journal " + file.string(), errno);
  ::close(fd);
  return Journal(std::move(file));
}

// Success means that the whole line was written and flushed. O_CREAT makes the file again if it
// was removed since the journal was opened.
Result<void> Journal::append_line(const std::string& line) const {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return system_error("cannot open the order journal " + path_.string(), errno);
  const std::string text = line + "\n";
  // One write: O_APPEND puts it whole at the end, whoever else appends.
  ssize_t written;
  // An interrupted write that returns -1 has written nothing, so trying again cannot double the
  // line.
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  // Saved at once, because fdatasync and close may overwrite errno.
  const int write_errno = errno;
  // A short write, say 120 of 200 bytes, is reported and not continued: the rest could land behind
  // a line that another process appended meanwhile.
  const bool whole = written == static_cast<ssize_t>(text.size());
  const bool synced = whole && ::fdatasync(fd) == 0;
  const int sync_errno = errno;
  ::close(fd);
  // Tested before synced, because no flush is tried after a failed write and sync_errno would then
  // say nothing about it.
  if (!whole) {
    return written < 0
               ? system_error("cannot write the order journal " + path_.string(), write_errno)
               : Error::io("the order journal " + path_.string() + " took only part of a line");
  }
  if (!synced) return system_error("cannot flush the order journal " + path_.string(), sync_errno);
  return {};
}

// Must be appended before any outcome of the same ref, or read() drops that outcome with a
// warning.
Result<void> Journal::record_sent(const JournalSent& sent) const {
  Json line = {{"event", "sent"},         {"time", journal_time_text(sent.time_ms)},
               {"broker", sent.broker},   {"account", sent.account},
               {"kind", sent.kind},       {"ref", sent.ref},
               {"preview", sent.preview}, {"symbol", sent.symbol}};
  put_optional(line, "orderId", sent.order_id);
  if (sent.position_before) line["positionBefore"] = *sent.position_before;
  if (sent.quantity) line["quantity"] = *sent.quantity;
  return append_line(dump(line));
}

// May be called more than once for a ref; read() keeps the last. An empty reason is left out and
// reads back as empty.
Result<void> Journal::record_outcome(const JournalOutcome& outcome) const {
  Json line = {{"event", "outcome"},
               {"time", journal_time_text(outcome.time_ms)},
               {"ref", outcome.ref},
               {"outcome", outcome.outcome},
               {"how", outcome.how}};
  put_optional(line, "orderId", outcome.order_id);
  if (!outcome.reason.empty()) line["reason"] = outcome.reason;
  return append_line(dump(line));
}

// Loads the whole file, then goes through it line by line. Only a failure to open or read is an
// error.
Result<Journal::ReadBack> Journal::read() const {
  ReadBack back;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A file that does not exist yet is an empty journal.
    if (errno == ENOENT) return back;
    return system_error("cannot read the order journal " + path_.string(), errno);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = errno;
      ::close(fd);
      return system_error("cannot read the order journal " + path_.string(), code);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);

  // Maps a ref to its index in back.entries. An index stays valid when the vector grows, where a
  // pointer would not.
  std::map<std::string, std::size_t> by_ref;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Text after the last newline is still parsed and counts if it is complete JSON; torn only
    // chooses the wording of the warning.
    const bool torn = end == std::string::npos;
    if (torn) end = text.size();
    const std::string_view raw(text.data() + start, end - start);
    start = end + 1;
    // Empty lines are counted too, so the numbers in warnings match the file.
    ++number;
    if (raw.empty()) continue;
    // With exceptions off, bad input gives a discarded value. That is not an object, so event and
    // ref stay empty and the line is skipped below.
    const Json line = Json::parse(raw, nullptr, false);
    const std::string event = line.is_object() ? text_member(line, "event") : std::string();
    const std::string ref = line.is_object() ? text_member(line, "ref") : std::string();
    if (ref.empty() || (event != "sent" && event != "outcome")) {
      back.warnings.push_back(
          fmt::format("{} line {} {}; skipped", path_.string(), number,
                      torn ? "is incomplete (a write that did not finish)" : "does not parse"));
      continue;
    }
    if (event == "sent") {
      JournalEntry entry;
      entry.sent = {time_member(line),
                    text_member(line, "broker"),
                    text_member(line, "account"),
                    text_member(line, "kind"),
                    ref,
                    text_member(line, "preview"),
                    text_member(line, "symbol"),
                    optional_member(line, "orderId"),
                    std::nullopt,
                    std::nullopt};
      if (const auto found = line.find("positionBefore");
          found != line.end() && found->is_number()) {
        entry.sent.position_before = found->get<double>();
      }
      if (const auto found = line.find("quantity"); found != line.end() && found->is_number()) {
        entry.sent.quantity = found->get<double>();
      }
      // If a ref is sent twice, both entries stay and later outcomes go to the newer one.
      by_ref[ref] = back.entries.size();
      back.entries.push_back(std::move(entry));
      continue;
    }
    // The search sees only sends from earlier lines, so an outcome that stands before its send is
    // skipped.
    const auto found = by_ref.find(ref);
    if (found == by_ref.end()) {
      back.warnings.push_back(
          fmt::format("{} line {} is an outcome of {}, which was never sent; skipped",
                      path_.string(), number, ref));
      continue;
    }
    // Replaces any earlier outcome as a whole: "unknown" followed by "not_confirmed" reads back as
    // "not_confirmed", with nothing merged from the first.
    back.entries[found->second].outcome = JournalOutcome{time_member(line),
                                                         ref,
                                                         text_member(line, "outcome"),
                                                         optional_member(line, "orderId"),
                                                         text_member(line, "reason"),
                                                         text_member(line, "how")};
  }
  return back;
}

std::string journal_time_text(std::int64_t epoch_ms) { return epoch_ms_to_iso(epoch_ms); }

// Reads the 20-character UTC form with whole seconds, so the result is a multiple of 1000:
// 1970-01-02T00:00:00Z gives 86400000.
std::optional<std::int64_t> journal_time_ms(const std::string& text) {
  std::tm utc{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  // The length test is needed because sscanf ignores whatever follows the last field. The seventh
  // conversion is the zone letter.
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                  &second, &zone) != 7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
  const std::time_t seconds = timegm(&utc);
  // -1 is the error value but also the second before the epoch, so 1969-12-31T23:59:59Z gives
  // nothing as well.
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds) * 1000;
}

}  // namespace vexmoor
