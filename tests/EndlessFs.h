// A file system for tests in which one file never runs out: a read of it ends only when
// something ends it.
#pragma once

#include "base/FileAccess.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace ferret::test {

// Files whose paths end in `name`, opened while `armed`, say they are `bytes` long and answer
// every read at once: `head` (an address) at their very start, zeros after it. Should nothing
// end their read, it ends after all those bytes, which `exhausted` records. `reads` counts the
// pieces read of them; `endlessFd` is the open one, -1 when none is. Other files, and these
// before they are armed, are what the disk holds (so that a scan can list them).
class EndlessFs : public FileAccess
{
public:
    EndlessFs(std::string name, std::string head, std::uint64_t bytes)
        : name_(std::move(name)), head_(std::move(head)), bytes_(bytes)
    {
    }

    std::atomic<bool> armed{true};
    std::atomic<int> endlessFd{-1};
    std::atomic<long> reads{0};
    std::atomic<bool> exhausted{false};

    int open(const char* path, int flags, mode_t mode) override
    {
        const int fd = FileAccess::open(path, flags, mode);
        if (fd >= 0 && armed && std::string(path).ends_with(name_)) endlessFd = fd;
        return fd;
    }
    int close(int fd) override
    {
        if (fd == endlessFd) endlessFd = -1;
        return FileAccess::close(fd);
    }
    int fstat(int fd, struct stat* st) override
    {
        const int done = FileAccess::fstat(fd, st);
        if (done == 0 && fd == endlessFd) st->st_size = static_cast<off_t>(bytes_);
        return done;
    }
    ssize_t pread(int fd, void* buf, size_t count, off_t offset) override
    {
        if (fd != endlessFd) return FileAccess::pread(fd, buf, count, offset);
        ++reads;
        const auto at = static_cast<std::uint64_t>(offset);
        if (at >= bytes_) {
            exhausted = true;
            return 0;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_ - at));
        std::memset(buf, 0, n);
        if (at < head_.size())
            std::memcpy(buf, head_.data() + at,
                        std::min<std::size_t>(n, head_.size() - static_cast<std::size_t>(at)));
        return static_cast<ssize_t>(n);
    }

private:
    const std::string name_;
    const std::string head_;
    const std::uint64_t bytes_;
};

} // namespace ferret::test
