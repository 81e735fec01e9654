// A file system for tests that fails chosen calls the way a real one would.
#pragma once

#include "base/FileAccess.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace ferret::test {

class FailingFs : public FileAccess
{
public:
    std::string denyOpen;                     // open/openat of paths holding this fail
    int denyOpenErrno = EACCES;               // ... with this error
    std::uint64_t failReadsPast = UINT64_MAX; // pread reaching past this offset fails (EIO)
    std::int64_t writeBudget = -1;            // bytes that write may still write; then ENOSPC
    bool failRename = false;                  // rename fails (EIO)
    bool failFsync = false;                   // fsync fails (EIO)
    bool failCreate = false;                  // creating a new file fails (EROFS)
    bool readOnlyFiles = false;               // access(W_OK) fails (EACCES), as for a 0444 file

    int open(const char* path, int flags, mode_t mode) override
    {
        if (Denied(path) || (failCreate && (flags & O_CREAT))) {
            errno = failCreate ? EROFS : denyOpenErrno;
            return -1;
        }
        return FileAccess::open(path, flags, mode);
    }
    int openat(int dirfd, const char* path, int flags, mode_t mode) override
    {
        if (Denied(path)) {
            errno = denyOpenErrno;
            return -1;
        }
        return FileAccess::openat(dirfd, path, flags, mode);
    }
    ssize_t pread(int fd, void* buf, size_t count, off_t offset) override
    {
        if (std::uint64_t(offset) + count > failReadsPast) {
            errno = EIO;
            return -1;
        }
        return FileAccess::pread(fd, buf, count, offset);
    }
    ssize_t write(int fd, const void* buf, size_t count) override
    {
        if (writeBudget < 0) return FileAccess::write(fd, buf, count);
        if (writeBudget == 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t n = count < size_t(writeBudget) ? count : size_t(writeBudget);
        writeBudget -= std::int64_t(n);
        return FileAccess::write(fd, buf, n); // a short write, as on a nearly full disk
    }
    int access(const char* path, int mode) override
    {
        if (readOnlyFiles && (mode & W_OK)) {
            errno = EACCES;
            return -1;
        }
        return FileAccess::access(path, mode);
    }
    int fsync(int fd) override
    {
        if (failFsync) {
            errno = EIO;
            return -1;
        }
        return FileAccess::fsync(fd);
    }
    int rename(const char* from, const char* to) override
    {
        if (failRename) {
            errno = EIO;
            return -1;
        }
        return FileAccess::rename(from, to);
    }

private:
    bool Denied(const char* path) const
    {
        return !denyOpen.empty() && std::string(path).find(denyOpen) != std::string::npos;
    }
};

} // namespace ferret::test
