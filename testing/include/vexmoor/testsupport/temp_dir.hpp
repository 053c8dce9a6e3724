// A private temporary folder for one test, removed with everything in it
// when the object goes away.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::testsupport {

class TempDir {
 public:
  // Creates $TMPDIR/vexmoor-test-XXXXXX (or under /tmp). Ends the test
  // program with a message if no folder can be made.
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }
  // The same as text, for a program's arguments.
  std::string file(std::string_view relative) const { return (path_ / relative).string(); }

  // Writes `content` to `relative` inside the folder, creating missing
  // parent folders, and returns the full path. Ends the test program with a
  // message when it cannot.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, or std::nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace vexmoor::testsupport
