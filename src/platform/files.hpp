// Files in a folder on disk, above all the persistent data folder: checked names, atomic writes,
// last-write times and listings. Failures come back as text; nothing here throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

class Application;

// Last-write times are instants of the system clock, comparable with
// std::chrono::system_clock::now() (local time is only a way of printing them).
using FileTime = std::chrono::system_clock::time_point;

// Outcome of an operation without a value: `error` is empty on success, else it names the path
// and what went wrong ("Could not write \"/data/a.png\": No space left on device").
struct FileStatus {
  std::string error;
  [[nodiscard]] bool ok() const { return error.empty(); }
};

// Outcome with a value; `value` is meaningful only when ok().
template <class T>
struct FileResult {
  T value{};
  std::string error;
  [[nodiscard]] bool ok() const { return error.empty(); }
};

enum class FileDurability : std::uint8_t { Durable, Cache };

struct FileEntry {
  std::string name;  // the file's own name, without folder
  FileTime lastWriteTime;
  std::uint64_t size = 0;  // [Units: bytes]
};

// Who may read a written file: only this user (mode 0600), or as the user's files usually are
// (a replaced file keeps its mode, a new one gets 0666 less the umask).
enum class FileSharing : std::uint8_t { Private, Shared };

// Writes `bytes` to `path` so that readers, even after a crash or power cut, find either the old
// content or all of the new one, and so that no link planted along the way is written through:
// - a new name or a regular file: a temporary file with a unique name is created exclusively in
//   the same folder (never through a link), written, flushed and renamed over the name;
// - a link to a regular file: that file is replaced the same way and the link is kept;
// - a character device or a pipe (/dev/stdout, /dev/null, a shell's pipe): written straight;
// - anything else (a folder, a link that leads nowhere, a socket): refused, nothing changes.
// Missing folders above a new name are created. Failures leave no temporary file behind.
// FileDurability::Cache skips the flushes to the disk (see FileFolder::WriteAllBytes).
FileStatus WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                               FileSharing sharing = FileSharing::Shared,
                               FileDurability durability = FileDurability::Durable);
FileStatus WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                               FileSharing sharing = FileSharing::Shared,
                               FileDurability durability = FileDurability::Durable);

// A folder whose files are reached by names relative to it ("racer_12.png", "banners/a.png").
// Every name is checked before anything touches the disk: it must be non-empty, relative, free of
// NUL characters and of empty, "." and ".." parts, and no symbolic link along it may lead outside
// the folder (links that lead nowhere are refused too). A refused name changes nothing and gives
// an error. The folder itself may be a link, and need not exist until the first write.
class FileFolder {
 public:
  explicit FileFolder(std::filesystem::path root);

  // The application's persistent data folder (created on first use by the application).
  [[nodiscard]] static FileFolder PersistentData(const Application& app);

  [[nodiscard]] const std::filesystem::path& path() const { return root_; }

  // The checked full path of `name`: the folder, "/", the name (for file:/// addresses).
  [[nodiscard]] FileResult<std::filesystem::path> Resolve(std::string_view name) const;

  // True when `name` is acceptable and names a regular file (false for refused names).
  [[nodiscard]] bool Exists(std::string_view name) const;

  // Creates or replaces the file with WriteFileAtomically, private to the user (mode 0600).
  // Missing folders along the name are created. FileDurability::Cache skips the flushes (they cost
  // milliseconds): running readers still see old or new, but a power cut may leave a damaged file,
  // so it is for files that can be made again (downloads kept as a cache).
  FileStatus WriteAllBytes(std::string_view name, std::span<const std::uint8_t> bytes,
                           FileDurability durability = FileDurability::Durable) const;
  FileStatus WriteAllBytes(std::string_view name, std::string_view bytes,
                           FileDurability durability = FileDurability::Durable) const;

  [[nodiscard]] FileResult<std::vector<std::uint8_t>> ReadAllBytes(std::string_view name) const;

  // Removes the file; a file that is already gone is not an error. Folders are refused.
  FileStatus Delete(std::string_view name) const;

  FileStatus SetLastWriteTime(std::string_view name, FileTime time) const;
  [[nodiscard]] FileResult<FileTime> GetLastWriteTime(std::string_view name) const;

  // The regular files directly in the sub-folder `subfolder` ("" for this folder), sorted by name.
  // Sub-folders, links and other kinds of entries are left out and not visited. A folder that does
  // not exist yet lists as empty.
  [[nodiscard]] FileResult<std::vector<FileEntry>> List(std::string_view subfolder = {}) const;

 private:
  std::filesystem::path root_;
};

}  // namespace fw
