/*
 * Creates the store when it is missing, then reads its first listed group. With no group, the
 * starting rule is Exclude with no masks, which accepts every path.
 */
#include "groups/StartupGroup.h"

namespace ferret {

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
