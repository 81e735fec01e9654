#include "base/ProfileEdit.h"

#include "base/Error.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace ferret {
namespace {

// flock(LOCK_EX) on `fd`, giving up after `wait`. flock has no time-out of its own, and polling
// with LOCK_NB would rarely catch the short gaps between another writer's changes; so a helper
// thread waits in flock on a second descriptor of the same open file and is waited for. When
// the wait runs out the thread stays blocked until the lock comes free, then closes its
// descriptor: once the caller has closed its own, that releases the lock at once.
bool LockWithin(int fd, std::chrono::milliseconds wait)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool locked = false;
        int error = 0;
    };
    const int waitFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (waitFd < 0) return false;
    auto waiter = std::make_shared<Waiter>();
    try {
        std::thread([waiter, waitFd] {
            int got;
            do got = ::flock(waitFd, LOCK_EX);
            while (got != 0 && errno == EINTR);
            const int error = errno;
            ::close(waitFd);
            const std::lock_guard<std::mutex> hold(waiter->mutex);
            waiter->finished = true;
            waiter->locked = got == 0;
            waiter->error = error;
            waiter->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        ::close(waitFd);
        errno = EAGAIN;
        return false;
    }
    std::unique_lock<std::mutex> hold(waiter->mutex);
    if (!waiter->done.wait_for(hold, wait, [&waiter] { return waiter->finished; })) {
        errno = EWOULDBLOCK;
        return false;
    }
    errno = waiter->error;
    return waiter->locked;
}

std::string WithReason(const std::string& message, const std::string& reason)
{
    return reason.empty() ? message : message + ": " + reason;
}

} // namespace

ProfileLock::ProfileLock(ProfileLock&& other) noexcept
    : fs_(other.fs_), fd_(std::exchange(other.fd_, -1))
{
}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fs_ = other.fs_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ProfileLock::~ProfileLock()
{
    Release();
}

void ProfileLock::Release()
{
    if (fd_ >= 0) fs_->close(std::exchange(fd_, -1)); // closing it releases the lock
}

bool ProfileLock::Take(const std::string& target, FileAccess& fs, std::chrono::milliseconds wait)
{
    Release();
    if (target.empty()) { // a link that may not be followed (see ResolveLinks)
        errno = EACCES;
        return false;
    }
    // No lock file beside a device or FIFO: no change will be written there.
    struct stat st;
    if (fs.stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    const std::size_t slash = target.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string lockPath = dir + "." + target.substr(dir.size()) + ".lock";
    // Read-only suffices for flock, so that a lock file made by another user sharing the store
    // serves as well. Never through a link, never waiting on a FIFO planted in its place.
    const int fd =
        fs.open(lockPath.c_str(),
                O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int saved = errno;
        if ((saved == EACCES || saved == EPERM || saved == EROFS) &&
            fs.access(dir.empty() ? "." : dir.c_str(), W_OK) != 0)
            return true;
        errno = saved;
        return false;
    }
    if (fs.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !LockWithin(fd, wait)) {
        const int saved = errno;
        fs.close(fd);
        errno = saved;
        return false;
    }
    fs_ = &fs;
    fd_ = fd;
    return true;
}

LoadedProfile LoadProfileForChange(const std::string& path, FileAccess& fs)
{
    const std::string refusal = RefusedLinkReason(path, fs);
    if (!refusal.empty()) throw Error(WithReason("Unable to write to " + path, refusal));
    LoadedProfile loaded;
    if (!loaded.lock.Take(ResolveLinks(path, fs), fs)) throw Error("Unable to write to " + path);
    if (!ReadWholeFile(path, &loaded.bytes, fs)) {
        struct stat st;
        if (errno != ENOENT || fs.stat(path.c_str(), &st) == 0 || errno != ENOENT)
            throw Error("Unable to write to " + path);
    }
    loaded.profile = ProfileFile::Parse(loaded.bytes);
    return loaded;
}

bool SaveChangedProfile(const std::string& path, const LoadedProfile& loaded, FileAccess& fs)
{
    const std::string bytes = loaded.profile.Serialize();
    return bytes == loaded.bytes || ReplaceFileAtomically(path, bytes, fs);
}

void SaveChangedProfileOrThrow(const std::string& path, const LoadedProfile& loaded, FileAccess& fs)
{
    if (!SaveChangedProfile(path, loaded, fs)) throw Error("Unable to write to " + path);
}

void CreateProfileIfMissing(const std::string& path, std::string_view bytes, FileAccess& fs)
{
    struct stat st;
    if (fs.stat(path.c_str(), &st) == 0) return;
    const std::string refusal = RefusedLinkReason(path, fs);
    if (!refusal.empty()) throw Error(WithReason("Cannot create file " + path, refusal));
    ProfileLock lock;
    if (!lock.Take(ResolveLinks(path, fs), fs)) throw Error("Cannot create file " + path);
    if (fs.stat(path.c_str(), &st) == 0) return; // another process made it meanwhile
    if (!ReplaceFileAtomically(path, bytes, fs)) throw Error("Cannot create file " + path);
}

} // namespace ferret
