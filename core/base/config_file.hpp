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
// alone and reported as a failure. A new file gets `new_file_mode` (before
// the umask).
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                     unsigned new_file_mode = 0666);

// The folder and its missing parents, the folder itself private to the
// user (0700) when it is made here: the per-user state folder.
Result<void> make_private_folder(const std::filesystem::path& folder);

// A file of ours that does not read as it should, kept beside under its
// name plus ".corrupt" (replacing an older one) for whoever wants to look;
// the name it was kept under.
Result<std::filesystem::path> keep_as_corrupt(const std::filesystem::path& file);

// `text` as a part of a file name any file system takes: letters, digits,
// '.' and '-' kept, everything else '_' ("127.0.0.1:4002" is
// "127.0.0.1_4002").
std::string file_name_part(std::string_view text);

}  // namespace vexmoor::config_detail
