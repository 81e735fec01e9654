/*
 * Passes each FileAccess call straight to the system call of the same name, and lets one
 * replacement object be installed for the whole process: Fs() hands out the installed one, or a
 * static real one when none is set. ScannedFile works through Fs() to open a path read-only, keep
 * it only when fstat calls it a regular file, remember its size and read it at offsets; its
 * descriptor is closed when it is destroyed.
 */
#include "scan/FileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ferret {

int FileAccess::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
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
DIR* FileAccess::opendir(const char* path)
{
    return ::opendir(path);
}

namespace {
FileAccess* installed = nullptr;
} // namespace

FileAccess& Fs()
{
    static FileAccess real;
    // Null means no replacement is installed, so the function-local real object serves; it is made
    // on first use.
    return installed ? *installed : real;
}

void SetFileAccess(FileAccess* fs)
{
    installed = fs;
}

ScannedFile::~ScannedFile()
{
    if (fd_ >= 0) Fs().close(fd_);
}

ScannedFile::OpenResult ScannedFile::open(const std::string& path)
{
    // Non-blocking, so that opening a FIFO or a device never waits; fstat on the descriptor
    // then decides whether this is a file to read at all.
    fd_ = Fs().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd_ < 0) return Failed;
    struct stat st;
    // When fstat fails, the descriptor stays in fd_ and the destructor closes it.
    if (Fs().fstat(fd_, &st) != 0) return Failed;
    if (!S_ISREG(st.st_mode)) {
        Fs().close(fd_);
        fd_ = -1;
        return NotRegular;
    }
    // The size is taken once, at open; later reads do not update it.
    size_ = static_cast<std::uint64_t>(st.st_size);
    return Opened;
}

long ScannedFile::readAt(void* buf, std::size_t count, std::uint64_t offset)
{
    for (;;) {
        const ssize_t got = Fs().pread(fd_, buf, count, static_cast<off_t>(offset));
        // A count of 0 (end of file) is returned as it is; only an interrupted call is retried,
        // and any other failure gives -1 with errno as pread left it.
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

} // namespace ferret
