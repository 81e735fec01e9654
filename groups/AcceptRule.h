// The accept test: whether the scan reads a file, given a group's mode and masks.
#pragma once

#include "groups/FileGroup.h"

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

} // namespace ferret
