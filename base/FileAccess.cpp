#include "base/FileAccess.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace ferret {

int FileAccess::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}
int FileAccess::openat(int dirfd, const char* path, int flags, mode_t mode)
{
    return ::openat(dirfd, path, flags, mode);
}
int FileAccess::fstatat(int dirfd, const char* path, struct stat* st, int flags)
{
    return ::fstatat(dirfd, path, st, flags);
}
int FileAccess::close(int fd)
{
    return ::close(fd);
}
int FileAccess::fstat(int fd, struct stat* st)
{
    return ::fstat(fd, st);
}
int FileAccess::stat(const char* path, struct stat* st)
{
    return ::stat(path, st);
}
ssize_t FileAccess::pread(int fd, void* buf, size_t count, off_t offset)
{
    return ::pread(fd, buf, count, offset);
}
ssize_t FileAccess::write(int fd, const void* buf, size_t count)
{
    return ::write(fd, buf, count);
}
int FileAccess::access(const char* path, int mode)
{
    return ::access(path, mode);
}
int FileAccess::fsync(int fd)
{
    return ::fsync(fd);
}
int FileAccess::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}
int FileAccess::unlink(const char* path)
{
    return ::unlink(path);
}
DIR* FileAccess::fdopendir(int fd)
{
    return ::fdopendir(fd);
}
dirent* FileAccess::readdir(DIR* dir)
{
    return ::readdir(dir);
}
int FileAccess::closedir(DIR* dir)
{
    return ::closedir(dir);
}
int FileAccess::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}
int FileAccess::fchown(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group);
}
ssize_t FileAccess::readlink(const char* path, char* buf, size_t size)
{
    return ::readlink(path, buf, size);
}

FileAccess& RealFs()
{
    static FileAccess real;
    return real;
}

int OpenPath(const std::string& path, int flags, FileAccess& fs)
{
    if (path.size() < PATH_MAX) {
        const int fd = fs.open(path.c_str(), flags, 0);
        if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    }
    // Too long for the kernel in one piece: walk it a name at a time, each folder opened
    // relative to the last, so that links are followed just as one open would follow them.
    // O_PATH asks for search permission alone, as a path lookup does.
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end; // trailing slashes stay with the last name
    const std::size_t lastSlash = path.rfind('/', end - 1);
    const std::size_t lastStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
    int dirFd = AT_FDCWD;
    if (path.front() == '/') {
        dirFd = fs.open("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (dirFd < 0) return -1;
    }
    auto closeDir = [&dirFd, &fs] {
        if (dirFd == AT_FDCWD) return;
        const int saved = errno;
        fs.close(dirFd);
        errno = saved;
    };
    for (std::size_t at = 0; at < lastStart;) {
        const std::size_t slash = path.find('/', at);
        if (slash > at) {
            const std::string name = path.substr(at, slash - at);
            const int next = fs.openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
            closeDir();
            dirFd = next;
            if (dirFd < 0) return -1;
        }
        at = slash + 1;
    }
    const int fd = fs.openat(dirFd, path.c_str() + lastStart, flags, 0);
    closeDir();
    return fd;
}

ScannedFile::~ScannedFile()
{
    if (fd_ >= 0) fs_.close(fd_);
}

// Non-blocking, so that opening a FIFO or a device never waits; fstat on the descriptor then
// decides whether this is a file to read at all.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

ScannedFile::OpenResult ScannedFile::open(const std::string& path)
{
    fd_ = OpenPath(path, kReadFlags, fs_);
    return finishOpen();
}

ScannedFile::OpenResult ScannedFile::openAt(int dirfd, const char* name)
{
    fd_ = fs_.openat(dirfd, name, kReadFlags, 0);
    return finishOpen();
}

ScannedFile::OpenResult ScannedFile::finishOpen()
{
    if (fd_ < 0) {
        error_ = errno;
        return Failed;
    }
    struct stat st;
    if (fs_.fstat(fd_, &st) != 0) {
        error_ = errno;
        return Failed;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode)) {
        fs_.close(fd_);
        fd_ = -1;
        return NotRegular;
    }
    return Opened;
}

long ScannedFile::readAt(void* buf, std::size_t count, std::uint64_t offset)
{
    for (;;) {
        const ssize_t got = fs_.pread(fd_, buf, count, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

bool ReadWholeFile(const std::string& path, std::string* out, FileAccess& fs)
{
    out->clear();
    const int fd = OpenPath(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, fs);
    if (fd < 0) return false;
    struct stat st;
    const bool statted = fs.fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int saved = statted ? EINVAL : errno;
        fs.close(fd);
        errno = saved;
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t got = fs.pread(fd, buf, sizeof buf, static_cast<off_t>(out->size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            const int saved = errno;
            fs.close(fd);
            errno = saved;
            return got == 0;
        }
        out->append(buf, static_cast<std::size_t>(got));
    }
}

namespace {

void SplitFolder(const std::string& path, std::string* dir, std::string* base)
{
    const std::size_t slash = path.rfind('/');
    *dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *base = path.substr(dir->size());
}

// Why the link at `link`, whose own status is `st`, must not be followed; empty when it may.
// The kernel's rule for protected symbolic links, with root's links trusted as well.
std::string LinkRefusal(const std::string& link, const struct stat& st, FileAccess& fs)
{
    if (st.st_uid == ::geteuid() || st.st_uid == 0) return {};
    std::string dir, base;
    SplitFolder(link, &dir, &base);
    struct stat folder;
    if (fs.stat(dir.empty() ? "." : dir.c_str(), &folder) != 0)
        return "the folder of the symbolic link " + link + " cannot be examined";
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & shared) != shared || st.st_uid == folder.st_uid) return {};
    return "the symbolic link " + link + " belongs to another user (uid " +
           std::to_string(st.st_uid) + ") in a folder that everyone may write to";
}

// Follows the links from `path` to where its bytes live; *refusal says why it stopped at a
// link that must not be followed (the result is then empty).
std::string FollowLinks(const std::string& path, FileAccess& fs, std::string* refusal)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (fs.fstatat(AT_FDCWD, current.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            return current;
        *refusal = LinkRefusal(current, st, fs);
        if (!refusal->empty()) return {};
        char buf[4096];
        const ssize_t n = fs.readlink(current.c_str(), buf, sizeof buf);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return current;
        std::string target(buf, static_cast<std::size_t>(n));
        if (target.front() != '/') {
            const std::size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) +
                     target;
        }
        current = target;
    }
    return current;
}

// The temporary files of a replace are named "." + the file's name + ".tmp" + the writer's
// process id + "-" + a counter, in the file's own folder.
std::string TemporaryPrefix(const std::string& base)
{
    return "." + base + ".tmp";
}

bool WriteAll(int fd, std::string_view bytes, FileAccess& fs)
{
    while (!bytes.empty()) {
        const ssize_t put = fs.write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Creates the temporary file that is to replace `target`, in its folder. When `old` (the
// target's status) is given, the file gets its permission bits before a byte is written, so
// that a private file's new content is never readable by others, and its owner where that may
// be set. Returns the descriptor, or -1 (errno set) with nothing left behind.
int CreateTemporary(const std::string& target, const struct stat* old, std::string* temp,
                    FileAccess& fs)
{
    static std::atomic<unsigned> counter{0};
    std::string dir, base;
    SplitFolder(target, &dir, &base);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        *temp = dir + TemporaryPrefix(base) + std::to_string(::getpid()) + "-" +
                std::to_string(++counter);
        fd = fs.open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0 || !old) return fd;
    if (fs.fchmod(fd, old->st_mode & 07777) != 0) {
        const int saved = errno;
        fs.close(fd);
        fs.unlink(temp->c_str());
        errno = saved;
        return -1;
    }
    fs.fchown(fd, old->st_uid, old->st_gid); // only root may give a file away; fine if not
    return fd;
}

// Flushes and closes the temporary file `fd` and renames it over `target`. On failure (errno
// set) the temporary file is removed and the target left as it was.
bool PutInPlace(int fd, const std::string& temp, const std::string& target, FileAccess& fs)
{
    bool ok = fs.fsync(fd) == 0;
    int saved = errno;
    if (fs.close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && fs.rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        fs.unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable; a failure here no longer risks the data.
    std::string dir, base;
    SplitFolder(target, &dir, &base);
    const int dirFd =
        fs.open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirFd >= 0) {
        fs.fsync(dirFd);
        fs.close(dirFd);
    }
    return true;
}

} // namespace

std::string RefusedLinkReason(const std::string& path, FileAccess& fs)
{
    std::string refusal;
    FollowLinks(path, fs, &refusal);
    return refusal;
}

std::string ResolveLinks(const std::string& path, FileAccess& fs)
{
    std::string refusal;
    std::string target = FollowLinks(path, fs, &refusal);
    if (!refusal.empty()) errno = EACCES;
    return target;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, FileAccess& fs)
{
    const std::string target = ResolveLinks(path, fs);
    if (target.empty()) return false;
    struct stat old;
    const bool existed = fs.stat(target.c_str(), &old) == 0;
    // A device node or FIFO in the store's place must never be replaced by a regular file.
    if (existed && !S_ISREG(old.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // Renaming over it would get past the file's own permissions.
    if (existed && fs.access(target.c_str(), W_OK) != 0) return false;

    std::string temp;
    const int fd = CreateTemporary(target, existed ? &old : nullptr, &temp, fs);
    if (fd < 0) return false;
    if (!WriteAll(fd, bytes, fs)) {
        const int saved = errno;
        fs.close(fd);
        fs.unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return PutInPlace(fd, temp, target, fs);
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Discard()
{
    const int saved = errno;
    if (fd_ >= 0) fs_.close(fd_);
    if (!temp_.empty()) fs_.unlink(temp_.c_str());
    fd_ = -1;
    temp_.clear();
    errno = saved;
}

bool OutputFile::Create(const std::string& path)
{
    Discard();
    constexpr int kInPlace = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
    const std::string target = ResolveLinks(path, fs_);
    if (target.empty()) return false;
    // A device or FIFO (/dev/stdout too, whose link leads to no name that can be followed by
    // hand) is written as it is: there is nothing to replace.
    struct stat st;
    if (fs_.stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fd_ = fs_.open(path.c_str(), kInPlace, 0666);
        return fd_ >= 0;
    }
    const bool existed = fs_.stat(target.c_str(), &st) == 0;
    // Renaming over it would get past the file's own permissions.
    if (existed && fs_.access(target.c_str(), W_OK) != 0) return false;
    RemoveStaleTemporaries(target, fs_);
    fd_ = CreateTemporary(target, existed ? &st : nullptr, &temp_, fs_);
    if (fd_ >= 0) {
        target_ = target;
        return true;
    }
    temp_.clear();
    // A folder that takes no new file, holding a file that may be written: as before, in place.
    if (!existed || (errno != EACCES && errno != EPERM)) return false;
    fd_ = fs_.open(target.c_str(), kInPlace, 0666);
    return fd_ >= 0;
}

bool OutputFile::Write(std::string_view bytes)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return WriteAll(fd_, bytes, fs_);
}

bool OutputFile::Commit()
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const int fd = std::exchange(fd_, -1);
    if (temp_.empty()) return fs_.close(fd) == 0;
    const std::string temp = std::exchange(temp_, std::string());
    return PutInPlace(fd, temp, target_, fs_);
}

void RemoveStaleTemporaries(const std::string& path, FileAccess& fs)
{
    const std::string target = ResolveLinks(path, fs);
    if (target.empty()) return;
    std::string dir, base;
    SplitFolder(target, &dir, &base);
    const std::string prefix = TemporaryPrefix(base);
    const int fd = fs.open(dir.empty() ? "." : dir.c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return;
    const auto closeListing = [&fs](DIR* d) { fs.closedir(d); };
    std::unique_ptr<DIR, decltype(closeListing)> listing(fs.fdopendir(fd), closeListing);
    if (!listing) {
        fs.close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = fs.readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix) continue;
        // The writer's process id, then "-" and the counter, digits only.
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string_view::npos ||
            rest.find('-', dash + 1) != std::string_view::npos)
            continue;
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
        if (ec != std::errc() || end != rest.data() + dash || pid <= 0) continue;
        // A writer that still runs (or runs as another user: EPERM) keeps its file.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        stale.emplace_back(name);
    }
    for (const std::string& name : stale) fs.unlink((dir + name).c_str());
}

std::string ApplicationDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace ferret
