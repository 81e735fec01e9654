// The least that a scan of a tree must cost: the walk that ferret-scan makes (links followed,
// one filesystem, each folder entered once, names beginning with "." skipped, at most 64
// levels) and every regular file opened and read as ferret-scan reads it, 16384 bytes first
// and 14336 at a time after that, with no search and one thread. Plain POSIX calls, nothing of
// Ferret's own, so that what it measures is the system's share.
//   ferret_read_floor ROOT
// Prints "files N bytes B" (regular files read, bytes read). Exit status 0, or 2 when ROOT
// cannot be opened as a folder.
#include "scan/UrlScan.h" // the block size and stride
#include "scan/Walk.h"    // the depth

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

struct FolderId
{
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

struct FolderIdHash
{
    std::size_t operator()(const FolderId& id) const noexcept
    {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) ^
                                          (static_cast<std::uint64_t>(id.dev) << 40));
    }
};

class Floor
{
public:
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;

    // Takes over `fd`, an open folder, and closes it.
    void WalkFolder(int fd, int budget)
    {
        struct stat self;
        const auto closer = [](DIR* d) { ::closedir(d); };
        std::unique_ptr<DIR, decltype(closer)> dir(nullptr, closer);
        if (budget > 0 && ::fstat(fd, &self) == 0) {
            if (entered_.empty()) device_ = self.st_dev;
            const FolderId id{self.st_dev, self.st_ino};
            if (self.st_dev == device_ && !entered_.count(id)) {
                dir.reset(::fdopendir(fd));
                if (dir) entered_.insert(id);
            }
        }
        if (!dir) {
            ::close(fd);
            return;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const char* name = entry->d_name;
            if (name[0] == '.') continue;
            bool isDir = entry->d_type == DT_DIR;
            if (entry->d_type != DT_DIR && entry->d_type != DT_REG) {
                struct stat st;
                isDir = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir) {
                const int child =
                    ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
                if (child >= 0) WalkFolder(child, budget - 1);
                continue;
            }
            ReadFile(fd, name);
        }
    }

private:
    void ReadFile(int dirFd, const char* name)
    {
        const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            ++files;
            std::uint64_t offset = 0;
            std::size_t ask = ferret::kUrlBlockSize;
            for (;;) {
                const ssize_t got = ::pread(fd, buffer_, ask, static_cast<off_t>(offset));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                bytes += static_cast<std::uint64_t>(got);
                offset += static_cast<std::uint64_t>(got);
                if (static_cast<std::size_t>(got) < ask) break; // the end of the file
                ask = ferret::kUrlBlockStride;
            }
        }
        ::close(fd);
    }

    unsigned char buffer_[ferret::kUrlBlockSize];
    dev_t device_ = 0;
    std::unordered_set<FolderId, FolderIdHash> entered_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferret_read_floor ROOT\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[1]);
        return 2;
    }
    auto floor = std::make_unique<Floor>();
    floor->WalkFolder(fd, ferret::kWalkDepth);
    std::printf("files %llu bytes %llu\n", static_cast<unsigned long long>(floor->files),
                static_cast<unsigned long long>(floor->bytes));
    return 0;
}
