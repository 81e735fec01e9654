// A change to a profile (INI) file on disk, made on its bytes as read: the group store and the
// settings file both change their files this way. A change holds the file's lock from its read
// to its write, so that changes by other processes (a second window, ferret-scan) wait for it
// instead of being lost; reads take no lock, since every write replaces the file whole.
#pragma once

#include "base/FileAccess.h"
#include "base/ProfileFile.h"

#include <chrono>
#include <string>
#include <string_view>

namespace ferret {

// How long a change waits for another process's change of the same file.
inline constexpr std::chrono::milliseconds kProfileLockWait{4000};

// The advisory lock (flock) of one profile file, held on a lock file beside it: "." + its name +
// ".lock", in the folder of the file a symbolic link leads to, so that every name of one file
// shares one lock. The lock file is created when missing and never removed. Released when the
// object goes.
class ProfileLock
{
public:
    ProfileLock() = default;
    ProfileLock(ProfileLock&& other) noexcept;
    ProfileLock& operator=(ProfileLock&& other) noexcept;
    ~ProfileLock();

    // Takes the lock of the file whose bytes live at `target` (links already followed), waiting
    // up to `wait` for another holder. True when it is held, and also when the folder cannot
    // hold a lock file because nobody may create files there (a read-only folder or disk): no
    // write can happen there either. False (errno set) when it could not be had.
    bool Take(const std::string& target, FileAccess& fs,
              std::chrono::milliseconds wait = kProfileLockWait);

private:
    void Release();
    FileAccess* fs_ = nullptr; // what opened fd_, which must outlive the lock
    int fd_ = -1;
};

struct LoadedProfile
{
    std::string bytes;   // as read; empty for a file that does not exist
    ProfileFile profile; // parsed from `bytes`, then changed by the caller
    ProfileLock lock;    // held until the object goes, after the change is saved
};

// Takes the file's lock and reads the file for a change. Only a file that does not exist counts
// as empty (a "no such file" is believed only when a second look agrees): a change written over
// a file that could not be read (denied, an I/O error, no descriptor left, not a regular file)
// would wipe what it holds, so that throws ferret::Error("Unable to write to <path>"), as does
// a lock that cannot be had within kProfileLockWait. A symbolic link that RefusedLinkReason
// refuses throws "Unable to write to <path>: <reason>".
LoadedProfile LoadProfileForChange(const std::string& path, FileAccess& fs);

// Writes the changed profile atomically; a change that leaves the bytes as they were writes
// nothing, so that it neither creates a missing file nor touches one. False on failure.
bool SaveChangedProfile(const std::string& path, const LoadedProfile& loaded, FileAccess& fs);
// The same, throwing ferret::Error("Unable to write to <path>") on failure.
void SaveChangedProfileOrThrow(const std::string& path, const LoadedProfile& loaded,
                               FileAccess& fs);

// Creates the file at `path` holding `bytes` when no file is there; an existing file, even an
// empty one, is left alone. The check and the creation are made under the file's lock, so that
// a file another process has just created and changed is never replaced. Throws
// ferret::Error("Cannot create file <path>") when it cannot be created (with ": <reason>" for a
// link that RefusedLinkReason refuses).
void CreateProfileIfMissing(const std::string& path, std::string_view bytes, FileAccess& fs);

} // namespace ferret
