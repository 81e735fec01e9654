/*
 * Keeps file groups in an INI-style profile file. Every read parses the whole file and treats an
 * unreadable file as empty, and a group's non-empty key lines become its mode and masks. Each
 * change first checks its inputs, then loads the file for change, edits the parsed profile in
 * memory and saves it with SaveChangedProfileOrThrow. DeleteMask is the one exception: it saves
 * with SaveChangedProfile, so a failed write is not reported.
 */
#include "groups/GroupStore.h"

#include "base/AppPaths.h"
#include "base/FileAccess.h"
#include "base/ProfileEdit.h"
#include "base/ProfileFile.h"

#include <charconv>
#include <cstdlib>

namespace ferret {
namespace {

// The key of the mode line, matched without regard to case when reading.
const char kModeKey[] = "Mode";

// For reading: a missing or unreadable file reads as empty.
ProfileFile Load(const std::string& path, FileAccess& fs)
{
    std::string bytes;
    // The result is ignored, so a failed read leaves `bytes` empty and parses to a profile with no
    // sections.
    ReadWholeFile(path, &bytes, fs);
    return ProfileFile::Parse(bytes);
}

// Key lines with an empty value carry nothing.
std::vector<ProfileFile::Pair> NonEmptyPairs(const ProfileFile& profile, std::string_view name)
{
    std::vector<ProfileFile::Pair> pairs = profile.Pairs(name);
    // Dropping these means an empty-valued key never reads back as a mask, and RenameGroup never
    // carries it to the new name.
    std::erase_if(pairs, [](const ProfileFile::Pair& p) { return p.second.empty(); });
    return pairs;
}

GroupMode ParseMode(const std::string& value)
{
    int mode = 0;
    const char* end = value.data() + value.size();
    // The whole value must parse: "1" gives Exclude, while "", " 1" or "1x" gives Include. Any
    // integer that parses is kept, so "7" gives a mode that AcceptRule treats as accepting
    // nothing.
    const auto [ptr, ec] = std::from_chars(value.data(), end, mode);
    if (ec != std::errc() || ptr != end) return GroupMode::Include;
    return static_cast<GroupMode>(mode);
}

// A name, mask or description that the file could not read back as it was written is refused
// before the file is even read, so that nothing is written.
void RefuseUnreadable(const std::string& path, std::string_view name, std::string_view mask = {},
                      std::string_view description = {})
{
    // The checks run in the order name, mask, description, so the message names the first one that
    // fails.
    const char* why = !ProfileFile::FitsOneLine(name)          ? "a group name"
                      : !ProfileFile::FitsOneLine(mask)        ? "a mask"
                      : !ProfileFile::FitsOneLine(description) ? "a description"
                                                               : nullptr;
    if (why) throw Error("Unable to write to " + path + ": " + why + " cannot hold a line break");
    if (!ProfileFile::CanWriteKey(mask))
        throw Error("Unable to write to " + path + ": a mask cannot begin with \"[\" or \";\"");
}

} // namespace

std::string GroupStorePath()
{
    const std::string home = HomeFolder(std::getenv("HOME"));
    return TemplatesPath(ApplicationDir(), ConfigDir(std::getenv("XDG_CONFIG_HOME"), home.c_str()));
}

void GroupStore::EnsureStore() const
{
    // The temporaries are removed before the store is created, and whether or not it exists.
    RemoveStaleTemporaries(path_, *fs_);
    CreateProfileIfMissing(path_, kDefaultTemplates, *fs_);
}

std::vector<std::string> GroupStore::ListGroups() const
{
    return Load(path_, *fs_).Sections();
}

bool GroupStore::GroupExists(std::string_view name) const
{
    return Load(path_, *fs_).HasKeys(name);
}

void GroupStore::CreateGroup(std::string_view name) const
{
    RefuseUnreadable(path_, name);
    LoadedProfile file = LoadProfileForChange(path_, *fs_);
    // On an existing group this sets the mode back to Include and leaves its masks alone.
    file.profile.Write(name, kModeKey, "0");
    SaveChangedProfileOrThrow(path_, file, *fs_);
}

void GroupStore::RenameGroup(std::string_view oldName, std::string_view newName) const
{
    // The whole move is made in memory and written once, so a failure loses nothing.
    RefuseUnreadable(path_, newName);
    LoadedProfile file = LoadProfileForChange(path_, *fs_);
    // The pairs are taken before the section is erased. WriteMany then merges them into any group
    // already named `newName`, with moved values replacing equal keys, so renaming to the same
    // name moves the group to the end.
    const std::vector<ProfileFile::Pair> pairs = NonEmptyPairs(file.profile, oldName);
    file.profile.EraseSection(oldName);
    file.profile.WriteMany(newName, pairs);
    SaveChangedProfileOrThrow(path_, file, *fs_);
}

void GroupStore::DeleteGroup(std::string_view name) const
{
    LoadedProfile file = LoadProfileForChange(path_, *fs_);
    // No name check here, since nothing is written under `name`.
    file.profile.EraseSection(name);
    SaveChangedProfileOrThrow(path_, file, *fs_);
}

FileGroup GroupStore::ReadGroup(std::string_view name) const
{
    FileGroup group;
    group.Name = std::string(name);
    for (auto& [key, value] : NonEmptyPairs(Load(path_, *fs_), name)) {
        // Each Mode line sets the mode, so the last one in the file wins; every other key becomes
        // a mask.
        if (EqualNoCaseAscii(key, kModeKey)) {
            group.Mode = ParseMode(value);
            continue;
        }
        // A value of "0" means no description; the key and value are moved out of the temporary
        // pairs.
        group.Masks.push_back({std::move(key), value == "0" ? std::string() : std::move(value)});
    }
    return group;
}

void GroupStore::WriteMode(std::string_view name, GroupMode mode) const
{
    RefuseUnreadable(path_, name);
    LoadedProfile file = LoadProfileForChange(path_, *fs_);
    // The mode is stored as its integer: 0 for Include, 1 for Exclude.
    file.profile.Write(name, kModeKey, std::to_string(static_cast<int>(mode)));
    SaveChangedProfileOrThrow(path_, file, *fs_);
}

void GroupStore::WriteMask(std::string_view name, std::string_view mask,
                           std::string_view description) const
{
    RefuseUnreadable(path_, name, mask, description);
    LoadedProfile file = LoadProfileForChange(path_, *fs_);
    // An empty description is stored as "0", because an empty value would be dropped on reading
    // and the mask lost.
    file.profile.Write(name, mask, description.empty() ? std::string_view("0") : description);
    SaveChangedProfileOrThrow(path_, file, *fs_);
}

void GroupStore::ReplaceMask(std::string_view name, std::string_view oldMask, std::string_view mask,
                             std::string_view description) const
{
    RefuseUnreadable(path_, name, mask, description);
    LoadedProfile file = LoadProfileForChange(path_, *fs_);
    // Deleting before writing sends the edited mask to the end of the section, even when it equals
    // `oldMask` apart from case.
    file.profile.DeleteKey(name, oldMask);
    file.profile.Write(name, mask, description.empty() ? std::string_view("0") : description);
    SaveChangedProfileOrThrow(path_, file, *fs_);
}

void GroupStore::DeleteMask(std::string_view name, std::string_view mask) const
{
    // A store that cannot be read is reported like any change; a failed write is not.
    LoadedProfile file = LoadProfileForChange(path_, *fs_);
    file.profile.DeleteKey(name, mask);
    SaveChangedProfile(path_, file, *fs_);
}

} // namespace ferret
