// Reading the configuration file and replacing it safely.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vexmoor/error.hpp"

namespace vexmoor::config_detail {

// The whole file as bytes. Fails with Error::Io carrying the system's error
// (a directory gives "Is a directory").
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Replaces the file at `path` with `content` so that a reader sees either the
// old or the new text in full, never a mix, and a failure leaves the old file
// as it was: the text goes to a temporary file in the same folder, is flushed
// to disk, takes the old file's permission bits (and owner, where allowed)
// and is renamed over it. A symbolic link is followed, so its final target is
// replaced and the link stays. Missing parent folders are created (0777
// before the umask). A target that exists but is not a regular file is left
// alone and reported as a failure.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace vexmoor::config_detail
