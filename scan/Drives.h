// Drive letters on Linux: C: is the root filesystem, D: onwards the other mounted filesystems
// that hold files of their own, in mount-table order. The drive field may also hold a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferret {

// Mount points of the drive letters C, D, ... in order (C is always "/").
std::vector<std::string> DriveMountPoints();

// The folder a drive text stands for: the mount point of a letter and colon ("d:" as "D:"),
// or a typed folder with trailing slashes dropped. nullopt for a letter with no filesystem
// behind it, or an empty text.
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
