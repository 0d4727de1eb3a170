// Checked file operations in a folder, on POSIX calls so that every failure has an errno to report.
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include "platform/application.hpp"

namespace fw {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// `what` is a verb phrase that completes "Could not ...", such as "write" or "set the last-write
// time of". Callers pass errno as an argument, so its value is taken before the formatting here
// can change it.
std::string Failure(std::string_view what, const fs::path& path, int err) {
  return fmt::format("Could not {} \"{}\": {}", what, path.string(), ErrnoText(err));
}

// Why a name may not be used, or "" when its spelling is acceptable.
std::string SpellingProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.find('\0') != std::string_view::npos) return "the name contains a NUL character";
  if (name.front() == '/') return "absolute names are not allowed";
  // Each pass checks one part between slashes. For "saves/a.dat" the first part is "saves" and
  // `start` moves to 6; "a//b" and "a/" are both refused, because each holds an empty part.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return "the name has an empty part";
    if (part == "..") return "\"..\" parts would leave the folder";
    if (part == ".") return "\".\" parts are not allowed";
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

// Expects both paths in canonical form. The test of the character after the prefix keeps
// "/data/savegame" out of "/data/save": the prefix matches, but the next character is 'g', not
// '/'. The root "/" needs its own case because it already ends in the slash looked for.
bool IsInside(const fs::path& path, const std::string& root) {
  const std::string p = path.string();
  if (root == "/") return true;
  return p == root ||
         (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
}

std::string CanonicalRoot(const fs::path& root) {
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and keeps the rest as spelled, so a
  // root folder that has not been created yet still gets a usable form.
  fs::path canonical = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) canonical = root.lexically_normal();
  std::string text = canonical.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Walks the parts of the name that exist and checks that every link among them resolves inside.
std::string LinkProblem(const fs::path& root, std::string_view name) {
  // Link targets are compared in canonical form, so the root needs that form too. Otherwise a root
  // that is itself reached through a link would make its own inner links look as if they led
  // outside.
  const std::string canonicalRoot = CanonicalRoot(root);
  fs::path current = root;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    current /= name.substr(start, end == std::string_view::npos ? end : end - start);
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) return {};  // nothing further exists to lead anywhere
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      // canonical follows a whole chain of links to its end. A missing target or a loop sets `ec`,
      // so a dangling link is refused for writing as well as for reading.
      const fs::path target = fs::canonical(current, ec);
      if (ec) return "a link along the name leads nowhere";
      if (!IsInside(target, canonicalRoot)) return "a link along the name leads outside the folder";
    }
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

// Owns one descriptor and closes it at the end of the scope. Copying is deleted, since a second
// owner would close the same number again, perhaps after it had been given to another file. A
// negative value means nothing to close, so the result of a failed open can be wrapped directly.
struct FdCloser {
  int fd = -1;
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  explicit FdCloser(int f) : fd(f) {}
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, so a caller can close the descriptor itself and check the result without the
  // destructor closing it a second time.
  int Release() { return std::exchange(fd, -1); }
};

// One write call may take fewer bytes than asked: if 60 of 100 are taken, the next pass sends the
// other 40 from data + 60. An interrupted call is repeated; any other failure returns with errno
// still set for the caller's message. Empty input succeeds without a call.
bool WriteFully(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

timespec ToTimespec(FileTime time) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  constexpr std::int64_t kBillion = 1'000'000'000;
  std::int64_t sec = ns / kBillion;
  std::int64_t rem = ns % kBillion;
  // tv_nsec must lie in 0..999,999,999, but C++ division rounds towards zero and leaves a negative
  // remainder for times before the epoch. At -0.25 s, sec is 0 and rem is -250,000,000; the
  // correction makes them -1 and 750,000,000.
  if (rem < 0) {
    rem += kBillion;
    --sec;
  }
  return timespec{static_cast<time_t>(sec), static_cast<long>(rem)};
}

FileTime FromTimespec(const timespec& ts) {
  const auto since = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  return FileTime(std::chrono::duration_cast<FileTime::duration>(since));
}

}  // namespace

namespace {

// An exclusively created file with a fresh name in `folder`: O_EXCL never opens an existing name,
// so neither a planted file nor a planted link is ever written through.
int CreateTemporary(const fs::path& folder, mode_t mode, std::string& name) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string suffix(10, 'x');
    for (char& c : suffix) c = kLetters[random() % kLetters.size()];
    name = (folder / (".fw-tmp-" + suffix)).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a name collision is worth another suffix. Other errors, such as a missing folder,
    // return at once with errno set. After 64 collisions the caller gets -1 with EEXIST.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes into an existing device or pipe in place, because a rename would put a plain file where
// the device was. Without O_CREAT nothing new is made, and O_NOCTTY keeps a terminal from becoming
// the process's controlling one.
FileStatus WriteStraight(const fs::path& path, std::span<const std::uint8_t> bytes) {
  FdCloser out(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (out.fd < 0) return {Failure("write", path, errno)};
  if (!WriteFully(out.fd, bytes.data(), bytes.size())) return {Failure("write", path, errno)};
  // close can be the first call to report a delayed write error, so its result counts as part of
  // the write.
  if (::close(out.Release()) != 0) return {Failure("write", path, errno)};
  return {};
}

// `target` is a regular file or a new name; `keepMode` is the replaced file's mode, 0 for none.
FileStatus ReplaceAtomically(const fs::path& target, const fs::path& shownAs,
                             std::span<const std::uint8_t> bytes, FileSharing sharing,
                             FileDurability durability, mode_t keepMode) {
  const bool flush = durability == FileDurability::Durable;
  // The temporary file goes beside the target because rename cannot cross file systems. A bare
  // name such as "a.txt" has an empty parent, which open needs spelled as ".".
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp;
  // 0600 limits the file to its owner from the moment it exists; 0666 is narrowed by the process's
  // umask.
  FdCloser file(CreateTemporary(folder, sharing == FileSharing::Private ? 0600 : 0666, temp));
  if (file.fd < 0) return {Failure("write", shownAs, errno)};
  // `err` is a copy taken before the cleanup, whose close and unlink may change errno. After a
  // failed close the descriptor is already released, so it is not closed twice.
  auto abandon = [&](int err) {
    if (file.fd >= 0) ::close(file.Release());
    ::unlink(temp.c_str());
    return FileStatus{Failure("write", shownAs, err)};
  };
  // The new file takes over the old one's permissions only when shared; a private one stays 0600
  // whatever it replaces. The mask drops the file type bits: 0100644 becomes 0644.
  if (sharing == FileSharing::Shared && keepMode != 0 && ::fchmod(file.fd, keepMode & 07777) != 0)
    return abandon(errno);
  if (!WriteFully(file.fd, bytes.data(), bytes.size())) return abandon(errno);
  // The contents must reach the disk before the rename, or a power cut could leave the final name
  // on a file whose data never arrived.
  if (flush && ::fsync(file.fd) != 0) return abandon(errno);
  if (::close(file.Release()) != 0) return abandon(errno);
  // rename swaps the name in one step: whoever opens the target gets the whole old file or the
  // whole new one, never a part.
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
  if (!flush) return {};
  // The rename itself must reach the disk, or a power cut could bring back the old name.
  FdCloser dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new contents are already in place here, so a folder that cannot be opened or flushed does
  // not turn the write into a failure.
  if (dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

bool IsStream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

}  // namespace

FileStatus WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, FileSharing sharing,
                               FileDurability durability) {
  return WriteFileAtomically(path,
                             std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                             sharing, durability);
}

// Chooses by what the name is now: a missing name gets its folders and a new file, a regular file
// is replaced, a stream is written in place, and a link is followed to its target. Anything else
// is refused.
FileStatus WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                               FileSharing sharing, FileDurability durability) {
  if (path.empty()) return {"Could not write \"\": the name is empty"};
  struct stat st {};
  // lstat looks at the name itself. With stat a dangling link would look like a missing file, and
  // the rename would then replace the link.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return {Failure("write", path, errno)};
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec)
      return {fmt::format("Could not create folder \"{}\": {}", path.parent_path().string(), ec.message())};
    return ReplaceAtomically(path, path, bytes, sharing, durability, 0);
  }
  if (S_ISREG(st.st_mode)) return ReplaceAtomically(path, path, bytes, sharing, durability, st.st_mode);
  if (IsStream(st.st_mode)) return WriteStraight(path, bytes);
  if (S_ISDIR(st.st_mode)) return {fmt::format("Could not write \"{}\": it is a folder", path.string())};
  if (!S_ISLNK(st.st_mode)) return {fmt::format("Could not write \"{}\": it is not a file", path.string())};

  // A link: write where it leads, and keep the link.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return {fmt::format("Could not write \"{}\": the link leads nowhere", path.string())};
    return {Failure("write", path, errno)};
  }
  if (IsStream(st.st_mode)) return WriteStraight(path, bytes);
  if (!S_ISREG(st.st_mode))
    return {fmt::format("Could not write \"{}\": the link does not lead to a file", path.string())};
  std::error_code ec;
  // The replacement must happen at the file the link finally leads to; a rename over `path` would
  // destroy the link. Messages still show the name the caller gave.
  const fs::path target = fs::canonical(path, ec);
  if (ec) return {fmt::format("Could not write \"{}\": {}", path.string(), ec.message())};
  return ReplaceAtomically(target, path, bytes, sharing, durability, st.st_mode);
}

FileFolder::FileFolder(std::filesystem::path root) : root_(std::move(root)) {}

FileFolder FileFolder::PersistentData(const Application& app) { return FileFolder(app.persistentDataPath()); }

FileResult<std::filesystem::path> FileFolder::Resolve(std::string_view name) const {
  std::string problem = SpellingProblem(name);
  // The spelling is checked first, so the links are walked only for a relative name without ".."
  // parts. It also protects the join below: appending an absolute name to a path would discard
  // root_.
  if (problem.empty()) problem = LinkProblem(root_, name);
  if (!problem.empty()) {
    return {{}, fmt::format("Refused file name \"{}\" in \"{}\": {}", name, root_.string(), problem)};
  }
  return {root_ / name, {}};
}

// A refused name gives false, just like a missing one. Folders do not count, but a link to a
// regular file inside the folder does, since stat follows it.
bool FileFolder::Exists(std::string_view name) const {
  const auto path = Resolve(name);
  if (!path.ok()) return false;
  struct stat st {};
  return ::stat(path.value.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileStatus FileFolder::WriteAllBytes(std::string_view name, std::string_view bytes,
                                     FileDurability durability) const {
  return WriteAllBytes(name, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       durability);
}

FileStatus FileFolder::WriteAllBytes(std::string_view name, std::span<const std::uint8_t> bytes,
                                     FileDurability durability) const {
  const auto path = Resolve(name);
  if (!path.ok()) return {path.error};
  const fs::path folder = path.value.parent_path();
  std::error_code ec;
  // Makes the root itself too if it is missing, so the first write needs no setup. Folders that
  // already exist are not an error.
  fs::create_directories(folder, ec);
  if (ec) return {fmt::format("Could not create folder \"{}\": {}", folder.string(), ec.message())};
  return WriteFileAtomically(path.value, bytes, FileSharing::Private, durability);
}

FileResult<std::vector<std::uint8_t>> FileFolder::ReadAllBytes(std::string_view name) const {
  const auto path = Resolve(name);
  if (!path.ok()) return {{}, path.error};
  FdCloser file(::open(path.value.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return {{}, Failure("read", path.value, errno)};
  // fstat asks about the descriptor already open, so the type check concerns the very file that is
  // read below.
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return {{}, Failure("read", path.value, errno)};
  if (!S_ISREG(st.st_mode))
    return {{}, fmt::format("Could not read \"{}\": not a file", path.value.string())};

  std::vector<std::uint8_t> bytes;
  // The size is only a hint that saves reallocations. The loop reads until the end, so a file that
  // grows or shrinks meanwhile yields the bytes actually read.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {{}, Failure("read", path.value, errno)};
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return {std::move(bytes), {}};
}

FileStatus FileFolder::Delete(std::string_view name) const {
  const auto path = Resolve(name);
  if (!path.ok()) return {path.error};
  struct stat st {};
  if (::lstat(path.value.c_str(), &st) != 0) {
    // A missing file counts as deleted, so a repeated Delete succeeds; the unlink below treats a
    // file that vanishes in between the same way. Both calls act on a link itself, not on its
    // target.
    if (errno == ENOENT) return {};
    return {Failure("delete", path.value, errno)};
  }
  if (S_ISDIR(st.st_mode))
    return {fmt::format("Could not delete \"{}\": it is a folder", path.value.string())};
  if (::unlink(path.value.c_str()) != 0 && errno != ENOENT) return {Failure("delete", path.value, errno)};
  return {};
}

FileStatus FileFolder::SetLastWriteTime(std::string_view name, FileTime time) const {
  const auto path = Resolve(name);
  if (!path.ok()) return {path.error};
  // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
  // last-write time.
  const timespec times[2] = {timespec{0, UTIME_OMIT}, ToTimespec(time)};
  if (::utimensat(AT_FDCWD, path.value.c_str(), times, 0) != 0) {
    return {Failure("set the last-write time of", path.value, errno)};
  }
  return {};
}

FileResult<FileTime> FileFolder::GetLastWriteTime(std::string_view name) const {
  const auto path = Resolve(name);
  if (!path.ok()) return {{}, path.error};
  struct stat st {};
  if (::stat(path.value.c_str(), &st) != 0)
    return {{}, Failure("read the last-write time of", path.value, errno)};
  return {FromTimespec(st.st_mtim), {}};
}

FileResult<std::vector<FileEntry>> FileFolder::List(std::string_view subfolder) const {
  fs::path folder = root_;
  // An empty subfolder means the root itself. It must bypass Resolve, which refuses empty names.
  if (!subfolder.empty()) {
    auto path = Resolve(subfolder);
    if (!path.ok()) return {{}, path.error};
    folder = std::move(path.value);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (dir == nullptr) {
    // A folder that does not exist yet lists as empty, without an error.
    if (errno == ENOENT) return {};
    return {{}, Failure("list", folder, errno)};
  }
  std::vector<FileEntry> files;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each pass because the fstatat of an earlier entry may have left a value there.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return {{}, Failure("list", folder, errno)};
      break;
    }
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    struct stat st {};
    // Looks the entry up relative to the open folder and does not follow links, so links fail the
    // regular-file test and stay out of the list, as do subfolders.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone meanwhile
    if (!S_ISREG(st.st_mode)) continue;
    files.push_back(
        {std::string(entryName), FromTimespec(st.st_mtim), static_cast<std::uint64_t>(st.st_size)});
  }
  // readdir promises no order. Names compare byte by byte, so "B" comes before "a".
  std::sort(files.begin(), files.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
  return {std::move(files), {}};
}

}  // namespace fw
