#include "groups/GroupStore.h"

#include "groups/ProfileFile.h"
#include "scan/FileAccess.h"

#include <cerrno>
#include <charconv>

namespace ferret {
namespace {

const char kModeKey[] = "Mode";

ProfileFile Load(const std::string& path)
{
    std::string bytes;
    ReadWholeFile(path, &bytes); // a missing or unreadable file reads as empty
    return ProfileFile::Parse(bytes);
}

void Save(const std::string& path, const ProfileFile& profile)
{
    if (!ReplaceFileAtomically(path, profile.Serialize()))
        throw Error("Unable to write to " + path);
}

// Key lines with an empty value carry nothing.
std::vector<ProfileFile::Pair> NonEmptyPairs(const ProfileFile& profile, std::string_view name)
{
    std::vector<ProfileFile::Pair> pairs = profile.Pairs(name);
    std::erase_if(pairs, [](const ProfileFile::Pair& p) { return p.second.empty(); });
    return pairs;
}

GroupMode ParseMode(const std::string& value)
{
    int mode = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, mode);
    if (ec != std::errc() || ptr != end) return GroupMode::Include;
    return static_cast<GroupMode>(mode);
}

} // namespace

std::string GroupStorePath()
{
    return ApplicationDir() + "Templates.dat";
}

void GroupStore::EnsureStore() const
{
    struct stat st;
    if (Fs().stat(path_.c_str(), &st) == 0) return;
    if (!ReplaceFileAtomically(path_, kDefaultTemplates))
        throw Error("Cannot create file " + path_);
}

std::vector<std::string> GroupStore::ListGroups() const
{
    return Load(path_).Sections();
}

bool GroupStore::GroupExists(std::string_view name) const
{
    return Load(path_).HasKeys(name);
}

void GroupStore::CreateGroup(std::string_view name) const
{
    ProfileFile profile = Load(path_);
    profile.Write(name, kModeKey, "0");
    Save(path_, profile);
}

void GroupStore::RenameGroup(std::string_view oldName, std::string_view newName) const
{
    // The whole move is made in memory and written once, so a failure loses nothing.
    ProfileFile profile = Load(path_);
    const std::vector<ProfileFile::Pair> pairs = NonEmptyPairs(profile, oldName);
    profile.EraseSection(oldName);
    for (const auto& [key, value] : pairs) profile.Write(newName, key, value);
    Save(path_, profile);
}

void GroupStore::DeleteGroup(std::string_view name) const
{
    ProfileFile profile = Load(path_);
    profile.EraseSection(name);
    Save(path_, profile);
}

FileGroup GroupStore::ReadGroup(std::string_view name) const
{
    FileGroup group;
    group.Name = std::string(name);
    for (auto& [key, value] : NonEmptyPairs(Load(path_), name)) {
        if (EqualNoCaseAscii(key, kModeKey)) {
            group.Mode = ParseMode(value);
            continue;
        }
        group.Masks.push_back({std::move(key), value == "0" ? std::string() : std::move(value)});
    }
    return group;
}

void GroupStore::WriteMode(std::string_view name, GroupMode mode) const
{
    ProfileFile profile = Load(path_);
    profile.Write(name, kModeKey, std::to_string(static_cast<int>(mode)));
    Save(path_, profile);
}

void GroupStore::WriteMask(std::string_view name, std::string_view mask,
                           std::string_view description) const
{
    ProfileFile profile = Load(path_);
    profile.Write(name, mask, description.empty() ? std::string_view("0") : description);
    Save(path_, profile);
}

void GroupStore::DeleteMask(std::string_view name, std::string_view mask) const
{
    ProfileFile profile = Load(path_);
    profile.DeleteKey(name, mask);
    ReplaceFileAtomically(path_, profile.Serialize());
}

} // namespace ferret
