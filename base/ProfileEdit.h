// A change to a profile (INI) file on disk, made on its bytes as read: the group store and the
// settings file both change their files this way.
#pragma once

#include "base/FileAccess.h"
#include "base/ProfileFile.h"

#include <string>

namespace ferret {

struct LoadedProfile
{
    std::string bytes;   // as read; empty for a file that does not exist
    ProfileFile profile; // parsed from `bytes`, then changed by the caller
};

// Reads the file for a change. Only a file that does not exist counts as empty (a "no such
// file" is believed only when a second look agrees): a change written over a file that could
// not be read (denied, an I/O error, no descriptor left, not a regular file) would wipe what it
// holds, so that throws ferret::Error("Unable to write to <path>").
LoadedProfile LoadProfileForChange(const std::string& path, FileAccess& fs);

// Writes the changed profile atomically; a change that leaves the bytes as they were writes
// nothing, so that it neither creates a missing file nor touches one. False on failure.
bool SaveChangedProfile(const std::string& path, const LoadedProfile& loaded, FileAccess& fs);
// The same, throwing ferret::Error("Unable to write to <path>") on failure.
void SaveChangedProfileOrThrow(const std::string& path, const LoadedProfile& loaded,
                               FileAccess& fs);

} // namespace ferret
