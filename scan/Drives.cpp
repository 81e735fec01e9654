#include "scan/Drives.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ferret {
namespace {

// Filesystems that hold files of their own: those on a block device, and network ones.
bool HoldsFiles(const std::string& type, const std::string& source)
{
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

// A field of the mount table with its octal escapes ("\040" for a space) decoded.
std::string Unescape(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// One line of the mount table: the fields that decide on a drive letter.
struct Mount
{
    std::string device; // "major:minor"
    std::string root;   // the folder of the filesystem mounted here, "/" for all of it
    std::string point;
    std::string type;
    std::string source;
    std::string subvolume; // btrfs: the subvolume mounted here ("subvol=" of the options)
};

// Splits a line of mountinfo: ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE
// SUPEROPTIONS. false for a line that does not have that shape.
bool ParseMountLine(std::string_view line, Mount* m)
{
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t space = std::min(line.find(' ', at), line.size());
        if (space > at) fields.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) return false;
    m->device = fields[2];
    m->root = Unescape(fields[3]);
    m->point = Unescape(fields[4]);
    m->type = Unescape(fields[dash + 1]);
    m->source = Unescape(fields[dash + 2]);
    if (dash + 3 < fields.size()) {
        const std::string options = "," + std::string(fields[dash + 3]) + ",";
        const std::size_t at = options.find(",subvol=");
        if (at != std::string::npos) {
            const std::size_t from = at + 8;
            m->subvolume =
                Unescape(std::string_view(options).substr(from, options.find(',', from) - from));
        }
    }
    return true;
}

} // namespace

std::vector<std::string> DriveMountPointsFrom(std::string_view mountinfo)
{
    std::vector<Mount> mounts;
    for (std::size_t at = 0; at < mountinfo.size();) {
        const std::size_t eol = std::min(mountinfo.find('\n', at), mountinfo.size());
        Mount m;
        if (ParseMountLine(mountinfo.substr(at, eol - at), &m)) mounts.push_back(std::move(m));
        at = eol + 1;
    }
    // A mount shows a whole filesystem when its root is the filesystem's own root, or, on btrfs,
    // the root of the subvolume mounted (a /home on "@home" is a filesystem to its user). A
    // folder of either, bound elsewhere, is not. Each (device, root) gets one letter.
    const auto whole = [](const Mount& m) { return m.root == "/" || m.root == m.subvolume; };
    const auto key = [](const Mount& m) { return m.device + " " + m.root; };
    // C: is the filesystem visible at "/", the last one mounted there.
    std::set<std::string> named, seenPoints = {"/"};
    for (const Mount& m : mounts)
        if (m.point == "/") named = {key(m)};
    std::vector<std::string> points = {"/"};
    for (const Mount& m : mounts) {
        if (!whole(m) || !HoldsFiles(m.type, m.source)) continue;
        if (named.count(key(m)) || seenPoints.count(m.point)) continue;
        named.insert(key(m));
        seenPoints.insert(m.point);
        points.push_back(m.point);
    }
    return points;
}

std::vector<std::string> DriveMountPoints()
{
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return DriveMountPointsFrom(text.str());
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
    if (root == "~" || root.rfind("~/", 0) == 0) {
        std::string home;
        if (const char* env = std::getenv("HOME"); env && *env) {
            home = env;
        } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
            home = pw->pw_dir;
        }
        if (!home.empty()) {
            while (!home.empty() && home.back() == '/') home.pop_back();
            root = home + root.substr(1);
            if (root.empty()) root = "/";
        }
    }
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
