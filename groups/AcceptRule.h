// The accept test: whether the scan reads a file, given a group's mode and masks.
#pragma once

#include "groups/GroupStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

class AcceptRule
{
public:
    AcceptRule() = default; // accepts nothing
    AcceptRule(GroupMode mode, const std::vector<std::string>& masks);
    // The rule of a group: its mode and the masks of its mask lines, in order.
    explicit AcceptRule(const FileGroup& group);

    // Include: the first mask that fits the lower-cased (A-Z only) path accepts it, no fit
    // rejects. Exclude: the first mask that fits rejects, no fit accepts. Any other mode
    // accepts nothing.
    bool IsFileAccepted(std::string_view path) const;

private:
    int mode_ = -1;
    std::vector<std::string> lowered_; // the masks, lower-cased once
};

// The group the options dialog shows when it opens over `store`: the store is created with the
// default group when missing, then the first group in the file is read (masks in file order; a
// group without a mode line reads as Include). nullopt when the store holds no group at all
// (empty, unreadable, or without a header line). Throws ferret::Error when the store cannot be
// created; the dialog then reports that and, showing no group, accepts every file.
std::optional<FileGroup> StartupGroup(const GroupStore& store);

// What the options dialog accepts when it opens over `store`: the rule of StartupGroup, or every
// file (Exclude with no masks) when there is no group. Throws as StartupGroup.
AcceptRule StartupAcceptRule(const GroupStore& store);

} // namespace ferret
