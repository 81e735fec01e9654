// A file group: a named set of path masks with an include or exclude mode, as the group store
// holds it and as the accept rule reads it.
#pragma once

#include <string>
#include <vector>

namespace ferret {

// Any integer as read from the store; only Include and Exclude mean something.
enum class GroupMode : int
{
    Include = 0,
    Exclude = 1
};

struct GroupMask
{
    std::string Mask;
    std::string Description; // empty: none (stored as "0")
    bool operator==(const GroupMask&) const = default;
};

struct FileGroup
{
    std::string Name;
    GroupMode Mode = GroupMode::Include;
    std::vector<GroupMask> Masks; // file order, without the mode line
};

} // namespace ferret
