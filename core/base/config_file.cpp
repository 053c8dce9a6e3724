#include "base/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace vexmoor::config_detail {
namespace fs = std::filesystem;
namespace {

// Linux gives up on symbolic link chains after 40 hops as well.
constexpr int max_symlink_hops = 40;
constexpr int max_temp_name_attempts = 100;

Error last_system_error() { return Error::io(std::error_code(errno, std::system_category())); }

// Closes the descriptor and, unless released, removes the temporary file.
class TempFile {
 public:
  TempFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }

  Result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return last_system_error();
    return {};
  }

  // After the rename the temporary name is gone; nothing left to remove.
  void release() { path_.clear(); }

 private:
  int fd_;
  fs::path path_;
};

// The final target of `path` after following symbolic links; a dangling link
// gives the path it points to, which is then created.
Result<fs::path> resolve_symlinks(fs::path path) {
  for (int hops = 0;; ++hops) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_symlink(status)) return path;
    if (hops == max_symlink_hops)
      return Error::io(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    const fs::path link = fs::read_symlink(path, error);
    if (error) return Error::io(error);
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
}

// A new file next to `target` created with `mode` before the umask, the
// mode a plain create of the target would have had.
Result<TempFile> create_temp_beside(const fs::path& target, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < max_temp_name_attempts; ++attempt) {
    const fs::path name = fmt::format(".{}.{}.{}{:08x}.tmp", target.filename().string(), ::getpid(),
                                      counter++, random());
    const fs::path path = folder.empty() ? name : folder / name;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) return TempFile(fd, path);
    if (errno != EEXIST) return last_system_error();
  }
  return Error::io(std::make_error_code(std::errc::file_exists));
}

Result<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_system_error();
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Keeps the old file's permission bits and, where the process may, its
// owner, so that a private file does not become readable by others.
Result<void> copy_attributes(int fd, const struct stat& original) {
  if (::fchmod(fd, original.st_mode & 07777) != 0) return last_system_error();
  struct stat created {};
  if (::fstat(fd, &created) == 0 &&
      (created.st_uid != original.st_uid || created.st_gid != original.st_gid)) {
    // Only a privileged process may give a file away; otherwise the new file
    // stays ours, as a plain rewrite by this user would have left it.
    if (::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) {
      return last_system_error();
    }
  }
  return {};
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename has happened; a failed flush of the folder cannot undo it.
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::string> read_file_bytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_system_error();
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      Error error = last_system_error();
      ::close(fd);
      return error;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

Result<void> replace_file_atomically(const fs::path& path, std::string_view content,
                                     unsigned new_file_mode) {
  auto target = resolve_symlinks(path);
  if (!target) return std::move(target).error();

  std::optional<struct stat> original;
  struct stat status {};
  if (::stat(target->c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode))
      return Error::io(std::make_error_code(std::errc::invalid_argument));
    original = status;
  } else if (errno != ENOENT) {
    return last_system_error();
  }

  if (!original && target->has_parent_path()) {
    std::error_code error;
    fs::create_directories(target->parent_path(), error);
    if (error) return Error::io(error);
  }

  auto temp = create_temp_beside(*target, new_file_mode);
  if (!temp) return std::move(temp).error();
  if (original) {
    if (auto copied = copy_attributes(temp->fd(), *original); !copied) return copied;
  }
  if (auto written = write_all(temp->fd(), content); !written) return written;
  if (::fsync(temp->fd()) != 0) return last_system_error();
  if (auto closed = temp->close(); !closed) return closed;
  if (::rename(temp->path().c_str(), target->c_str()) != 0) return last_system_error();
  temp->release();
  sync_folder(target->parent_path());
  return {};
}

Result<void> make_private_folder(const fs::path& folder) {
  std::error_code failed;
  if (fs::exists(folder, failed)) return {};
  fs::create_directories(folder, failed);
  if (failed)
    return Error::io(fmt::format("cannot create {}: {}", folder.string(), failed.message()));
  ::chmod(folder.c_str(), 0700);
  return {};
}

Result<fs::path> keep_as_corrupt(const fs::path& file) {
  fs::path kept = file;
  kept += ".corrupt";
  std::error_code failed;
  fs::rename(file, kept, failed);
  if (failed) return Error::io(failed);
  return kept;
}

std::string file_name_part(std::string_view text) {
  std::string name;
  for (const char c : text) {
    name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  }
  return name;
}

}  // namespace vexmoor::config_detail
