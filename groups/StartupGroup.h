// The group a scan starts with before the user picks one: the first group of the store.
#pragma once

#include "groups/AcceptRule.h"
#include "groups/FileGroup.h"
#include "groups/GroupStore.h"

#include <optional>

namespace ferret {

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
