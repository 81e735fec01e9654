// The file system as Ferret sees it: one small seam over the POSIX calls that read scanned
// files, walk directories and replace the stores, so that tests can make any of them fail
// without root tricks while the code path stays the one users run. It is passed to what uses
// it (the walk, the store, the readers and writers below), the real one by default.
//
// Calls that stay outside the seam, because no fault test needs them to fail: the process
// checks of RemoveStaleTemporaries (getpid, kill), ApplicationDir's look at /proc/self/exe, the
// making of the user's configuration folder (AppPaths), the flock of a profile's lock
// (ProfileEdit), the user id that decides which symbolic links are followed (geteuid),
// the mount table and statvfs of the drives, and chmlib's reads of the help file.
#pragma once

#include "base/Error.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ferret {

// Each member behaves as the POSIX call of the same name, errno included.
class FileAccess
{
public:
    virtual ~FileAccess() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual int openat(int dirfd, const char* path, int flags, mode_t mode);
    virtual int fstatat(int dirfd, const char* path, struct stat* st, int flags);
    virtual int close(int fd);
    virtual int fstat(int fd, struct stat* st);
    virtual int stat(const char* path, struct stat* st);
    virtual ssize_t pread(int fd, void* buf, size_t count, off_t offset);
    virtual ssize_t write(int fd, const void* buf, size_t count);
    virtual int fsync(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int access(const char* path, int mode);
    virtual DIR* fdopendir(int fd);
    virtual dirent* readdir(DIR* dir);
    virtual int closedir(DIR* dir);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual ssize_t readlink(const char* path, char* buf, size_t size);
};

// The real file system, one for the process; stateless.
FileAccess& RealFs();

// Opens `path` as open(2) does with `flags` (no O_CREAT), links followed, whatever its length:
// a path too long for one call is opened one folder at a time from its start. Returns the
// descriptor, or -1 with errno set.
int OpenPath(const std::string& path, int flags, FileAccess& fs = RealFs());

// One scanned file, opened read-only without waiting on FIFOs or devices. Closes on
// destruction.
class ScannedFile
{
public:
    enum OpenResult
    {
        Opened,
        NotRegular,
        Failed
    };
    // Reads through `fs`, which must outlive the object.
    explicit ScannedFile(FileAccess& fs = RealFs()) : fs_(fs) {}
    ScannedFile(const ScannedFile&) = delete;
    ScannedFile& operator=(const ScannedFile&) = delete;
    // Takes over the other's open file; the other is left closed.
    ScannedFile(ScannedFile&& other) noexcept
        : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)), size_(other.size_),
          error_(other.error_)
    {
    }
    ~ScannedFile();

    // Opened for a regular file; NotRegular (and closed again) for anything else; Failed when
    // the file cannot be opened (missing, denied, broken link). size() is known after Opened
    // and NotRegular. A path of any length is opened (see OpenPath).
    OpenResult open(const std::string& path);
    // The same for `name` inside the directory open at `dirfd`.
    OpenResult openAt(int dirfd, const char* name);
    std::uint64_t size() const { return size_; }
    // Bytes read at `offset`: >0, 0 at the end of the file, -1 on an I/O error.
    long readAt(void* buf, std::size_t count, std::uint64_t offset);
    // The errno of the last failed open, fstat or read; 0 while none has failed.
    int error() const { return error_; }
    // Records why the file cannot be read when its caller learnt it without opening it (a
    // failed lookup of its name).
    void setError(int error) { error_ = error; }

private:
    OpenResult finishOpen();
    FileAccess& fs_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    int error_ = 0;
};

// The whole content of `path` in `out`; false (errno set) when it cannot be opened or read,
// EINVAL when it is not a regular file. Never blocks on a FIFO.
bool ReadWholeFile(const std::string& path, std::string* out, FileAccess& fs = RealFs());

// Why the symbolic links on the way to the file at `path` must not be followed, or empty when
// they may (or there are none). A link in a world-writable sticky folder (as /tmp) that belongs
// neither to this user, nor to root, nor to the folder's owner may have been planted by another
// user to make this program write where they choose; the kernel's protected_symlinks refuses
// the same links, but only where it is switched on. Only the last name of `path` and the links
// it leads to are looked at, not the folders above it.
std::string RefusedLinkReason(const std::string& path, FileAccess& fs = RealFs());

// Where the bytes of `path` really live: the final target when `path` is a symbolic link (even
// one whose target does not exist yet), else `path` itself. Empty, with errno EACCES, when
// RefusedLinkReason refuses a link on the way.
std::string ResolveLinks(const std::string& path, FileAccess& fs = RealFs());

// Replaces the file at `path` with `bytes` atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over the old one, so a failure at any step leaves the old
// file whole. A file the user may not write to is refused, as an in-place write would be. The
// old file's permission bits survive; a symbolic link stays a link and its target is replaced
// (a link that RefusedLinkReason refuses is not followed: EACCES). A target that exists and is
// not a regular file (a device, a FIFO, a folder) is refused. Returns false (errno set) on
// failure and removes the temporary file.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                           FileAccess& fs = RealFs());

// A file written from its start, as an export writes it. The bytes go to a temporary file beside
// the target, which replaces the target only at Commit, so that a failure or a killed process
// leaves the old file whole; the target's permission bits survive, and a symbolic link stays a
// link whose target is replaced. Two targets are written in place instead: one that exists and
// is no regular file (a device, a FIFO, /dev/stdout), and a writable file in a folder that
// cannot hold the temporary file. Closes on destruction; an object destroyed without a Commit
// that succeeded removes its temporary file and leaves the target as it was.
class OutputFile
{
public:
    explicit OutputFile(FileAccess& fs = RealFs()) : fs_(fs) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Readies the writing of the file at `path`: false (errno set, nothing changed on disk) when
    // it cannot be created or is a file the user may not write to. Removes first the temporary
    // files that writers of the same target killed half way left beside it.
    bool Create(const std::string& path);
    // Writes every byte of `bytes`; false (errno set) when the file system takes less.
    bool Write(std::string_view bytes);
    // Flushes what was written to disk and puts it in the target's place; false (errno set)
    // when that fails, the target then being as it was.
    bool Commit();

private:
    void Discard();
    FileAccess& fs_;
    int fd_ = -1;
    std::string temp_;   // the temporary file while one is written; empty in place
    std::string target_; // what the temporary file replaces
};

// Removes the temporary files that a ReplaceFileAtomically or an OutputFile of `path` left
// behind when its process was killed half way: those whose writing process no longer runs. Never
// fails; a file that cannot be removed stays.
void RemoveStaleTemporaries(const std::string& path, FileAccess& fs = RealFs());

// The folder of the running executable, ending in "/": where Templates.dat, Dictionary.dat and
// Ferret.chm live when the program runs from its build folder or an unpacked copy (see
// base/AppPaths.h for an installed one). Empty if it cannot be found.
std::string ApplicationDir();

} // namespace ferret
