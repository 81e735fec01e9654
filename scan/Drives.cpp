#include "scan/Drives.h"

#include <mntent.h>
#include <set>
#include <sys/statvfs.h>

namespace ferret {
namespace {

// Filesystems that hold files of their own: those on a block device, and network ones.
bool HoldsFiles(const mntent& m)
{
    const std::string type = m.mnt_type, source = m.mnt_fsname;
    static const std::set<std::string> network = {"nfs", "nfs4",       "cifs", "smb3",     "smbfs",
                                                  "9p",  "fuse.sshfs", "ceph", "glusterfs"};
    if (network.count(type)) return true;
    static const std::set<std::string> virtualTypes = {
        "proc",     "sysfs",      "devtmpfs", "devpts",  "tmpfs",  "cgroup",
        "cgroup2",  "securityfs", "debugfs",  "tracefs", "pstore", "bpf",
        "mqueue",   "hugetlbfs",  "configfs", "fusectl", "autofs", "binfmt_misc",
        "efivarfs", "overlay",    "squashfs", "ramfs",   "nsfs",   "rpc_pipefs"};
    if (virtualTypes.count(type)) return false;
    return source.rfind("/dev/", 0) == 0;
}

} // namespace

std::vector<std::string> DriveMountPoints()
{
    std::vector<std::string> points = {"/"};
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (!table) return points;
    std::set<std::string> seen = {"/"};
    mntent entry;
    char buf[8192];
    while (::getmntent_r(table, &entry, buf, sizeof buf)) {
        if (HoldsFiles(entry) && seen.insert(entry.mnt_dir).second) points.push_back(entry.mnt_dir);
    }
    ::endmntent(table);
    return points;
}

std::optional<std::string> DriveRoot(const std::string& driveText)
{
    if (driveText.size() == 2 && driveText[1] == ':') {
        const char letter = static_cast<char>(driveText[0] & ~0x20);
        if (letter >= 'A' && letter <= 'Z') {
            const std::vector<std::string> points = DriveMountPoints();
            const int index = letter - 'C';
            if (index < 0 || index >= static_cast<int>(points.size())) return std::nullopt;
            return points[static_cast<std::size_t>(index)];
        }
    }
    if (driveText.empty()) return std::nullopt;
    std::string root = driveText;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

DriveSpace DriveSpaceOf(int drive)
{
    const std::vector<std::string> points = DriveMountPoints();
    const int index = drive - 3;
    if (index < 0 || index >= static_cast<int>(points.size())) return {};
    struct statvfs vfs;
    if (::statvfs(points[static_cast<std::size_t>(index)].c_str(), &vfs) != 0) return {};
    return {static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize),
            static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize)};
}

} // namespace ferret
