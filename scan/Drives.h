// Drive letters on Linux: C: is the root filesystem, D: onwards the other mounted filesystems
// that hold files of their own, in mount-table order, each named once for its whole root. The
// drive field may also hold a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// Mount points of the drive letters C, D, ... in order (C is always "/"), from
// /proc/self/mountinfo; just "/" when it cannot be read.
std::vector<std::string> DriveMountPoints();

// The same from the text of a mountinfo table. A filesystem on a block device or a network one
// gets a letter for its first mount of its whole root; a mount of one of its folders (a bind
// mount), a second mount of a device already named (the root's included), a second filesystem
// on a mount point already named and lines of another shape get none. Mount points are decoded
// ("\040" is a space).
std::vector<std::string> DriveMountPointsFrom(std::string_view mountinfo);

// The folder a drive text stands for: the mount point of a letter and colon ("d:" as "D:"),
// or a typed folder with trailing slashes dropped, where "~" alone or "~/" at the start stands
// for the home folder ($HOME, else the user's entry in the password database; "~name" is kept
// as typed). nullopt for a letter with no filesystem behind it, or an empty text.
std::optional<std::string> DriveRoot(const std::string& driveText);

// Size and free space for the user, in bytes, of drive number `drive` (3 = C:), from statvfs of
// its mount point; -1 each when the letter has no filesystem or the call fails.
struct DriveSpace
{
    std::int64_t size = -1;
    std::int64_t free = -1;
};
DriveSpace DriveSpaceOf(int drive);

} // namespace ferret
