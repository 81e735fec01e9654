#include "base/SettingsFile.h"

#include "base/Error.h"
#include "base/ProfileFile.h"

#include <cerrno>

namespace ferret {

std::string SettingsPathBeside(const std::string& storePath)
{
    const std::size_t slash = storePath.rfind('/');
    return (slash == std::string::npos ? std::string() : storePath.substr(0, slash + 1)) +
           "Ferret.ini";
}

bool SettingsFile::Flag(std::string_view section, std::string_view key) const
{
    std::string bytes;
    if (!ReadWholeFile(path_, &bytes, *fs_)) return false;
    for (const ProfileFile::Pair& pair : ProfileFile::Parse(bytes).Pairs(section))
        if (EqualNoCaseAscii(pair.first, key)) return pair.second == "1";
    return false;
}

void SettingsFile::SetFlag(std::string_view section, std::string_view key, bool on) const
{
    std::string bytes;
    // A missing file is made; one that is there but cannot be read is never overwritten, so
    // that nothing the user keeps in it is lost.
    if (!ReadWholeFile(path_, &bytes, *fs_) && errno != ENOENT)
        throw Error("Unable to write to " + path_);
    ProfileFile profile = ProfileFile::Parse(bytes);
    profile.Write(section, key, on ? "1" : "0");
    const std::string changed = profile.Serialize();
    if (changed != bytes && !ReplaceFileAtomically(path_, changed, *fs_))
        throw Error("Unable to write to " + path_);
}

} // namespace ferret
