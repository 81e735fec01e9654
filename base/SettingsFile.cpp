/*
 * Reads and changes flags and key pairs in Ferret.ini. Reads parse the whole file each time and
 * take no lock; changes go through LoadProfileForChange, which holds the file's lock until the
 * LoadedProfile goes, after the save. SetFlag lets errors throw, while Keep turns them into false.
 */
#include "base/SettingsFile.h"

#include "base/Error.h"
#include "base/ProfileEdit.h"

namespace ferret {

std::string SettingsPathBeside(const std::string& storePath)
{
    const std::size_t slash = storePath.rfind('/');
    // For "/a/b/Templates.dat" the slash at index 4 keeps "/a/b/", giving "/a/b/Ferret.ini"; a
    // path without a slash gives "Ferret.ini".
    return (slash == std::string::npos ? std::string() : storePath.substr(0, slash + 1)) +
           "Ferret.ini";
}

bool SettingsFile::Flag(std::string_view section, std::string_view key) const
{
    std::string bytes;
    if (!ReadWholeFile(path_, &bytes, *fs_)) return false;
    // Pairs holds only the first of equal keys, so the first match decides; "1" must match
    // exactly.
    for (const ProfileFile::Pair& pair : ProfileFile::Parse(bytes).Pairs(section))
        if (EqualNoCaseAscii(pair.first, key)) return pair.second == "1";
    return false;
}

void SettingsFile::SetFlag(std::string_view section, std::string_view key, bool on) const
{
    LoadedProfile file = LoadProfileForChange(path_, *fs_);
    file.profile.Write(section, key, on ? "1" : "0");
    SaveChangedProfileOrThrow(path_, file, *fs_);
}

std::vector<ProfileFile::Pair> SettingsFile::Pairs(std::string_view section) const
{
    std::string bytes;
    if (!ReadWholeFile(path_, &bytes, *fs_)) return {};
    return ProfileFile::Parse(bytes).Pairs(section);
}

bool SettingsFile::Keep(std::string_view section, const std::vector<ProfileFile::Pair>& pairs) const
{
    try {
        LoadedProfile file = LoadProfileForChange(path_, *fs_);
        // Tidy is checked before WriteMany, so an untidy file is never changed.
        if (!file.profile.Tidy() || !file.profile.WriteMany(section, pairs)) return false;
        return SaveChangedProfile(path_, file, *fs_);
    } catch (const Error&) {
        return false; // unreadable, or the lock could not be had: nothing was written
    }
}

} // namespace ferret
