#include "scan/Walk.h"

#include "base/FileAccess.h"

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unordered_set>

namespace ferret {

class Walker
{
public:
    Walker(WalkVisitor& visitor, FileAccess& fs, bool hidden)
        : visitor_(visitor), fs_(fs), hidden_(hidden)
    {
    }

    // Reads the directory open at `fd` (taken over and closed here) and everything below it,
    // unless it lies on another filesystem than the root or was entered before in this run.
    // A directory is marked as entered only when its listing is really read: one that the
    // depth budget or a stop turns away stays open to a later path that reaches it.
    void Walk(int fd, const std::string& prefix, int budget)
    {
        struct stat self;
        const auto closeListing = [this](DIR* d) { fs_.closedir(d); }; // closes fd too
        std::unique_ptr<DIR, decltype(closeListing)> dir(nullptr, closeListing);
        if (budget > 0 && visitor_.Running() && fs_.fstat(fd, &self) == 0) {
            if (entered_.empty()) rootDevice_ = self.st_dev;
            const Id id{self.st_dev, self.st_ino};
            if (self.st_dev == rootDevice_ && !entered_.count(id)) {
                dir.reset(fs_.fdopendir(fd));
                if (dir) entered_.insert(id);
            }
        }
        if (!dir) {
            fs_.close(fd);
            return;
        }
        // An error thrown by the visitor unwinds through here: the listing is closed either way.
        visitor_.DirectoryEntered(prefix);
        ReadEntries(dir.get(), fd, prefix, budget);
    }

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

    void ReadEntries(DIR* dir, int fd, const std::string& prefix, int budget)
    {
        std::string path;
        while (const dirent* entry = fs_.readdir(dir)) {
            const char* name = entry->d_name;
            // A name beginning with "." is hidden: passed over unless hidden files are asked
            // for, and "." and ".." (this folder and its parent) never. One test of the first
            // byte decides for every other name.
            if (name[0] == '.' ? !hidden_ || IsSelfOrParent(name) : name[0] == '\0') continue;
            path.assign(prefix).append(name);
            WalkedFile file(fs_, fd, name, entry->d_type, path);
            // Links are followed: an entry of another type is looked up to see what it is; one
            // that cannot be looked up (a broken link, for one) is a file that cannot be opened.
            const bool isDir = file.type_ == DT_DIR ||
                               (file.type_ != DT_REG && file.Lookup() && S_ISDIR(file.st_.st_mode));
            if (isDir) {
                path += '/';
                const int child = OpenFolder(fd, name, path);
                if (child >= 0) Walk(child, path, budget - 1);
                if (!visitor_.Running()) return;
                continue;
            }
            if (!visitor_.VisitFile(file)) return;
        }
    }

    static bool IsSelfOrParent(const char* name)
    {
        return name[1] == '\0' || (name[1] == '.' && name[2] == '\0');
    }

    // Opens the folder `name` inside `dirFd`. A folder that cannot be opened is skipped, in
    // silence when it is denied or gone; for want of descriptors the visitor may free some,
    // and if it cannot, it hears of the folder: silence would lose files unseen.
    int OpenFolder(int dirFd, const char* name, const std::string& prefix)
    {
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
        int child = fs_.openat(dirFd, name, kFlags, 0);
        if (child < 0 && (errno == EMFILE || errno == ENFILE) && visitor_.FreeDescriptors())
            child = fs_.openat(dirFd, name, kFlags, 0);
        if (child < 0 && (errno == EMFILE || errno == ENFILE))
            visitor_.FolderSkipped(prefix, errno);
        return child;
    }

    WalkVisitor& visitor_;
    FileAccess& fs_;
    const bool hidden_; // names beginning with "." are walked too
    dev_t rootDevice_ = 0;
    // Every directory whose listing this run has read, so that links back to an ancestor or
    // many links to one folder cannot make the walk endless.
    std::unordered_set<Id, IdHash> entered_;
};

ScannedFile::OpenResult WalkedFile::Open(ScannedFile& file)
{
    // A regular file by its listing is opened at once and sized through its descriptor: one
    // name lookup instead of two.
    if (type_ == DT_REG || (type_ != DT_DIR && Lookup() && S_ISREG(st_.st_mode))) {
        const ScannedFile::OpenResult opened = file.openAt(dirFd_, name_);
        if (opened != ScannedFile::Failed) {
            st_.st_size = static_cast<off_t>(file.size());
            statted_ = tried_ = true;
        }
        return opened;
    }
    if (Lookup()) return ScannedFile::NotRegular;
    file.setError(lookupError_);
    return ScannedFile::Failed;
}

bool WalkedFile::Lookup()
{
    if (!tried_) {
        tried_ = true;
        statted_ = fs_.fstatat(dirFd_, name_, &st_, 0) == 0;
        if (!statted_) lookupError_ = errno;
    }
    return statted_;
}

std::int64_t WalkedFile::Size()
{
    return Lookup() ? static_cast<std::int64_t>(st_.st_size) : 0;
}

void Walk(const std::string& root, WalkVisitor& visitor, FileAccess& fs, bool hidden)
{
    Walker walker(visitor, fs, hidden);
    const int fd = OpenPath(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK, fs);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE)
            visitor.FolderSkipped(root == "/" ? root : root + "/", errno);
        return;
    }
    walker.Walk(fd, root == "/" ? root : root + "/", kWalkDepth);
}

} // namespace ferret
