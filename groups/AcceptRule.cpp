/*
 * Builds accept rules from a mode and masks, lowering each mask once, and tests paths against
 * them. It also picks the store's first group as the starting rule; with no group, the rule is
 * Exclude with no masks, which accepts every path.
 */
#include "groups/AcceptRule.h"

#include "groups/MaskMatch.h"

namespace ferret {

AcceptRule::AcceptRule(GroupMode mode, const std::vector<std::string>& masks)
    : mode_(static_cast<int>(mode))
{
    lowered_.reserve(masks.size());
    for (const std::string& m : masks) lowered_.push_back(LowerAscii(m));
}

AcceptRule::AcceptRule(const FileGroup& group) : mode_(static_cast<int>(group.Mode))
{
    lowered_.reserve(group.Masks.size());
    for (const GroupMask& m : group.Masks) lowered_.push_back(LowerAscii(m.Mask));
}

bool AcceptRule::IsFileAccepted(std::string_view path) const
{
    const bool include = mode_ == static_cast<int>(GroupMode::Include);
    // A mode read from the store can be any integer, and one that is neither Include nor Exclude
    // rejects every path.
    if (!include && mode_ != static_cast<int>(GroupMode::Exclude)) return false;
    // Each thread gets one buffer for the lowered path, so repeated calls reuse its storage and
    // concurrent calls never share it.
    thread_local std::string lowerPath;
    AssignLowerAscii(lowerPath, path);
    for (const std::string& mask : lowered_)
        if (MatchLoweredMask(lowerPath, mask)) return include;
    return !include;
}

std::optional<FileGroup> StartupGroup(const GroupStore& store)
{
    store.EnsureStore();
    const std::vector<std::string> groups = store.ListGroups();
    if (groups.empty()) return std::nullopt;
    return store.ReadGroup(groups.front());
}

AcceptRule StartupAcceptRule(const GroupStore& store)
{
    if (const std::optional<FileGroup> group = StartupGroup(store)) return AcceptRule(*group);
    return AcceptRule(GroupMode::Exclude, {});
}

} // namespace ferret
