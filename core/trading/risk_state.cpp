// The day's risk figures on disk: one small JSON file per account, replaced
// atomically, each read-modify-write under an flock of the file beside it.
#include "vexmoor/risk_state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/config_file.hpp"
#include "vexmoor/journal.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// How often a lock held by another process is tried again.
constexpr std::chrono::milliseconds kLockRetry{2};

std::string system_text(int code) {
  return std::error_code(code, std::system_category()).message();
}

// The flock of the lock file, released when it goes.
class HeldLock {
 public:
  // Tries a non-blocking flock every 2 ms until `wait` has passed. The deadline is looked at only
  // after a failed try, so a wait of zero still gets one attempt. The lock file is created when
  // missing and left in place afterwards.
  static Result<HeldLock> take(const std::filesystem::path& file, std::chrono::milliseconds wait) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      return Error::io(fmt::format("cannot open {}: {}", file.string(), system_text(errno)));
    // From here the descriptor has an owner, so every error return below closes it.
    HeldLock held(fd);
    const auto deadline = Clock::now() + wait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // A signal cut the call short, which says nothing about the lock, so it is tried again at
      // once.
      if (errno == EINTR) continue;
      // Only EWOULDBLOCK means that somebody else holds the lock; waiting would not cure any other
      // error.
      if (errno != EWOULDBLOCK)
        return Error::io(fmt::format("cannot lock {}: {}", file.string(), system_text(errno)));
      if (Clock::now() >= deadline) {
        // Divided as a double so that a wait of 1500 ms reads 1.5 s and not 1 s.
        return Error::io(fmt::format("{} has been held by another process for more than {} s",
                                     file.string(), static_cast<double>(wait.count()) / 1000.0));
      }
      std::this_thread::sleep_for(kLockRetry);
    }
    return held;
  }
  // The source is left with -1, so its destructor closes nothing; closing the shared descriptor
  // there would release the lock under its new owner.
  HeldLock(HeldLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  HeldLock& operator=(HeldLock&&) = delete;
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }

 private:
  explicit HeldLock(int fd) : fd_(fd) {}
  int fd_;
};

// A missing member, one that is not a string and a time that does not parse all come back as
// nullopt.
std::optional<std::int64_t> time_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return journal_time_ms(found->get<std::string>());
}

// Absent members are absent figures; a member of the wrong type makes the
// whole file unreadable.
bool read_number(const Json& object, const char* key, std::optional<double>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_number()) return false;
  out = found->get<double>();
  return true;
}

// `rule`, `since` and `until` are required, and without them the caller rejects the whole
// document. `reason` is only explanatory, so a missing or mistyped one is passed over.
std::optional<RiskLock> lock_from(const Json& lock) {
  if (!lock.is_object()) return std::nullopt;
  const auto since = time_member(lock, "since");
  const auto until = time_member(lock, "until");
  const auto rule = lock.find("rule");
  const auto reason = lock.find("reason");
  if (!since || !until || rule == lock.end() || !rule->is_string()) return std::nullopt;
  RiskLock out;
  out.rule = rule->get<std::string>();
  out.since_ms = *since;
  out.until_ms = *until;
  if (reason != lock.end() && reason->is_string()) out.reason = reason->get<std::string>();
  return out;
}

}  // namespace

Result<RiskStateFile> RiskStateFile::open_default(std::string_view broker,
                                                  const std::string& account_id) {
  auto folder = state_directory();
  if (!folder) return std::move(folder).error();
  if (auto made = config_detail::make_private_folder(*folder); !made)
    return std::move(made).error();
  return RiskStateFile(*folder / fmt::format("risk-{}-{}.json",
                                             config_detail::file_name_part(broker),
                                             config_detail::file_name_part(account_id)));
}

// The lock is held from before the read until the return, so no other updater can slip in between
// read and write. An empty `change` makes this a plain read, and one that returns false leaves the
// file as it was. A missing file gives default figures.
Result<DayFigures> RiskStateFile::update(const Change& change,
                                         std::chrono::milliseconds lock_wait) const {
  // The lock needs a file of its own: replacing `path_` puts a new file under that name, and a
  // flock on the old one would not exclude a process that opens the new one.
  std::filesystem::path lock_path = path_;
  lock_path += ".lock";
  auto held = HeldLock::take(lock_path, lock_wait);
  if (!held) return std::move(held).error();

  DayFigures figures;
  auto text = config_detail::read_file_bytes(path_);
  if (text) {
    if (auto read = risk_state_from_text(*text)) {
      figures = std::move(*read);
    } else {
      // If the file cannot be set aside, the messages name its original path instead.
      const auto kept = config_detail::keep_as_corrupt(path_);
      const std::string kept_name = kept ? kept->string() : path_.string();
      log::write(fmt::format(
          "[risk] {} does not parse; kept as {}: the day's figures are lost, so opening orders are "
          "refused until the next day start or `vexmoor-cli risk reset`\n",
          path_.string(), kept_name));
      figures.lost = fmt::format("{} did not parse and was kept as {}", path_.string(), kept_name);
    }
  } else if (text.error().io_code() != std::errc::no_such_file_or_directory) {
    // Only a missing file counts as a fresh start. Any other read error ends here, before `change`
    // runs, so that default figures never overwrite a file that is there but could not be read.
    return Error::io(fmt::format("cannot read {}: {}", path_.string(), text.error().text()));
  }
  if (change && change(figures)) {
    if (auto written =
            config_detail::replace_file_atomically(path_, risk_state_text(figures), 0600);
        !written) {
      // The changed figures are not returned when they did not reach the disk.
      return Error::io(fmt::format("cannot write {}: {}", path_.string(), written.error().text()));
    }
  }
  return figures;
}

std::string risk_state_text(const DayFigures& figures) {
  Json doc = Json::object();
  // The reader insists on `dayStart` and `ordersSent`, so both are always written, an unknown day
  // as null; the other members appear only when set.
  doc["dayStart"] = figures.day_start_ms == kDayUnknown
                        ? Json(nullptr)
                        : Json(journal_time_text(figures.day_start_ms));
  // The JSON library writes NaN and infinity as null, which read_number takes as an absent figure.
  if (figures.start_equity) doc["startEquity"] = *figures.start_equity;
  if (figures.high_equity) doc["highEquity"] = *figures.high_equity;
  doc["ordersSent"] = figures.orders_sent;
  if (figures.lock) {
    doc["lock"] = {{"rule", figures.lock->rule},
                   {"since", journal_time_text(figures.lock->since_ms)},
                   {"until", journal_time_text(figures.lock->until_ms)},
                   {"reason", figures.lock->reason}};
  }
  if (figures.lost) doc["lost"] = *figures.lost;
  // Invalid UTF-8 in a string is written as the replacement character; the default handler would
  // throw.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<DayFigures> risk_state_from_text(std::string_view text) {
  // With exceptions off, a syntax error gives a discarded value, which is not an object, so the
  // next check catches it too.
  const Json doc = Json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  DayFigures figures;
  const auto day = doc.find("dayStart");
  if (day == doc.end()) return std::nullopt;
  if (!day->is_null()) {
    const auto start = day->is_string() ? journal_time_ms(day->get<std::string>()) : std::nullopt;
    if (!start) return std::nullopt;
    figures.day_start_ms = *start;
  }
  if (!read_number(doc, "startEquity", figures.start_equity) ||
      !read_number(doc, "highEquity", figures.high_equity)) {
    return std::nullopt;
  }
  const auto orders = doc.find("ordersSent");
  // 3.0 is refused as a float and -1 as negative. An unsigned value above the int64 range, such as
  // 18446744073709551615, converts to a negative number and is refused as well.
  if (orders == doc.end() || !orders->is_number_integer() || orders->get<std::int64_t>() < 0)
    return std::nullopt;
  figures.orders_sent = orders->get<std::int64_t>();
  if (const auto lock = doc.find("lock"); lock != doc.end() && !lock->is_null()) {
    figures.lock = lock_from(*lock);
    // A lock that is present but unreadable fails the whole file; otherwise it would pass for no
    // lock at all.
    if (!figures.lock) return std::nullopt;
  }
  if (const auto lost = doc.find("lost"); lost != doc.end() && !lost->is_null()) {
    if (!lost->is_string()) return std::nullopt;
    figures.lost = lost->get<std::string>();
  }
  return figures;
}

}  // namespace vexmoor
