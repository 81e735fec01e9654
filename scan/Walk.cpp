#include "scan/Walk.h"

#include "base/FileAccess.h"
#include "scan/UrlScan.h"

#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unordered_set>

namespace ferret {
namespace {

class Walker
{
public:
    explicit Walker(WalkSink& sink) : sink_(sink) {}

    // Reads the directory open at `fd` (taken over and closed here) and everything below it,
    // unless it lies on another filesystem than the root or was entered before in this run.
    // A directory is marked as entered only when its listing is really read: one that the
    // depth budget or a stop turns away stays open to a later path that reaches it.
    void Walk(int fd, const std::string& prefix, int budget)
    {
        struct stat self;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(nullptr, &::closedir); // closes fd too
        if (budget > 0 && sink_.Running() && Fs().fstat(fd, &self) == 0) {
            if (entered_.empty()) rootDevice_ = self.st_dev;
            const Id id{self.st_dev, self.st_ino};
            if (self.st_dev == rootDevice_ && !entered_.count(id)) {
                dir.reset(Fs().fdopendir(fd));
                if (dir) entered_.insert(id);
            }
        }
        if (!dir) {
            Fs().close(fd);
            return;
        }
        // An error thrown by the sink unwinds through here: the listing is closed either way.
        sink_.DirectoryEntered(prefix);
        ReadEntries(dir.get(), fd, prefix, budget);
    }

    std::int64_t total() const { return total_; }

private:
    struct Id
    {
        dev_t dev;
        ino_t ino;
        bool operator==(const Id&) const = default;
    };
    struct IdHash
    {
        std::size_t operator()(const Id& id) const noexcept
        {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) *
                                                  0x9E3779B97F4A7C15u ^
                                              static_cast<std::uint64_t>(id.dev));
        }
    };

    // The accept test is a function of the path alone, so it is asked before a file is
    // touched: a rejected file is only looked up for its size, and an accepted regular file is
    // opened at once and sized through its descriptor, one name lookup instead of two.
    void ReadEntries(DIR* dir, int fd, const std::string& prefix, int budget)
    {
        std::string path;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '\0' || name[0] == '.') continue;
            const unsigned char type = entry->d_type;
            struct stat st;
            // Links are followed; an entry that cannot be looked up (a broken link, for one)
            // is a file that cannot be opened.
            bool known = false;
            bool isDir = type == DT_DIR;
            if (type != DT_DIR && type != DT_REG) {
                known = Fs().fstatat(fd, name, &st, 0) == 0;
                isDir = known && S_ISDIR(st.st_mode);
            }
            if (isDir) {
                const int child =
                    Fs().openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK, 0);
                if (child >= 0) Walk(child, prefix + name + "/", budget - 1);
                if (!sink_.Running()) return;
                continue;
            }
            path.assign(prefix).append(name);
            if (!sink_.IsFileAccepted(path)) {
                if (type == DT_REG) known = Fs().fstatat(fd, name, &st, 0) == 0;
                if (known) total_ += st.st_size;
                sink_.FileVisited(path, total_);
                continue;
            }
            ScannedFile file;
            ScannedFile::OpenResult opened = known ? ScannedFile::NotRegular : ScannedFile::Failed;
            if (type == DT_REG || (known && S_ISREG(st.st_mode))) {
                opened = file.openAt(fd, name);
                known = opened != ScannedFile::Failed || Fs().fstatat(fd, name, &st, 0) == 0;
                if (opened != ScannedFile::Failed) st.st_size = static_cast<off_t>(file.size());
            }
            if (known) total_ += st.st_size;
            sink_.FileVisited(path, total_);
            const std::string substring = sink_.Substring();
            const int r = CheckFileUrls(file, opened, substring);
            if (r != 0) sink_.FileListed(path, r < 0);
            if (!sink_.Running()) return;
        }
    }

    WalkSink& sink_;
    std::int64_t total_ = 0;
    dev_t rootDevice_ = 0;
    // Every directory whose listing this run has read, so that links back to an ancestor or
    // many links to one folder cannot make the walk endless.
    std::unordered_set<Id, IdHash> entered_;
};

} // namespace

std::int64_t ScanDirectory(const std::string& root, WalkSink& sink)
{
    Walker walker(sink);
    const int fd = OpenPath(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    walker.Walk(fd, root == "/" ? root : root + "/", kWalkDepth);
    return walker.total();
}

} // namespace ferret
