/*
 * Tests how mount tables and typed folders become drive roots. DriveMountPointsFrom takes the text
 * of a mountinfo table and must keep one mount point per real or network filesystem, dropping
 * virtual filesystems and second mounts or bound folders of a device already kept. DriveRoot maps
 * "c:" to the root and a folder beginning with "~" or "~/" to the home folder. HomeAs changes
 * $HOME around each case so that the lookup of the home folder can be tested without leaking into
 * the next case.
 */
#include "scan/Drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ferret;
using Points = std::vector<std::string>;

namespace {

// Lines of a mountinfo table, as the kernel writes them.
const std::string kRoot = "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n";
// proc, sysfs, devtmpfs and tmpfs lines are expected to give no drive at all.
const std::string kProc = "22 28 0:21 / /proc rw,nosuid - proc proc rw\n";
const std::string kSys = "23 28 0:22 / /sys rw,nosuid - sysfs sysfs rw\n";
const std::string kDev = "24 28 0:6 / /dev rw,nosuid - devtmpfs udev rw,size=1k\n";
const std::string kTmp = "26 28 0:24 / /tmp rw - tmpfs tmpfs rw,size=4k\n";
const std::string kData = "40 28 8:17 / /data rw,relatime shared:7 - ext4 /dev/sdb1 rw\n";
// Same device as kRoot but the mounted root field is /srv/www, not /, so this line is a folder
// bound elsewhere and must add no drive.
const std::string kRootBind = "41 28 254:0 /srv/www /var/www rw - ext4 /dev/vda1 rw\n";
const std::string kRootAgain = "42 28 254:0 / /mnt/again rw - ext4 /dev/vda1 rw\n";
// Listed before kData in one case; the expected /data shows that a bound folder never stands for
// its disk, even when it comes first.
const std::string kDataBind = "43 28 8:17 /photos /home/ana/photos rw - ext4 /dev/sdb1 rw\n";
const std::string kDataAgain = "44 28 8:17 / /backup rw - ext4 /dev/sdb1 rw\n";
const std::string kNfs = "50 28 0:52 / /mnt/share rw - nfs4 server:/export rw,vers=4.2\n";
const std::string kCifs = "51 28 0:53 / /mnt/win rw - cifs //host/c$ rw\n";
// The kernel escapes space, tab and backslash in octal (\040, \011, \134); the expected point
// "/media/ana/My Disk\t\\x" requires them decoded.
const std::string kSpaced =
    "60 28 8:33 / /media/ana/My\\040Disk\\011\\134x rw master:3 - vfat /dev/sdc1 rw\n";
// A different device (8:49) mounted on /data after kData; the expected list still holds /data only
// once.
const std::string kOverMnt = "61 28 8:49 / /data rw - ext4 /dev/sdd1 rw\n";
// btrfs: the root on subvolume @, /home on subvolume @home of the same device, and a folder
// of @home bound elsewhere.
const std::string kBtrfsRoot =
    "30 1 0:31 /@ / rw,relatime shared:1 - btrfs /dev/nvme0n1p2 rw,ssd,subvol=/@\n";
const std::string kBtrfsHome = "31 30 0:31 /@home /home rw,relatime - btrfs /dev/nvme0n1p2 "
                               "rw,ssd,subvolid=257,subvol=/@home\n";
// Every btrfs line shares device 0:31, so the subvolume in the root field (/@, /@home) must tell
// filesystems apart; /@home/ana/www is a folder inside /@home.
const std::string kBtrfsBind =
    "32 30 0:31 /@home/ana/www /var/www rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n";
const std::string kBtrfsHomeAgain =
    "33 30 0:31 /@home /mnt/home rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n";

// Sets $HOME (or unsets it for nullptr) for the life of the object.
class HomeAs
{
public:
    explicit HomeAs(const char* home)
    {
        // An empty $HOME is saved as an empty string, so it can be told apart from an unset one.
        if (const char* old = std::getenv("HOME")) saved_ = old;
        if (home)
            ::setenv("HOME", home, 1);
        else
            ::unsetenv("HOME");
    }
    // Restores the saved value, or unsets $HOME when there was none, so each case leaves the
    // environment as it found it.
    ~HomeAs()
    {
        if (saved_)
            ::setenv("HOME", saved_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    // Empty optional means $HOME was unset before the object was built.
    std::optional<std::string> saved_;
};

} // namespace

TEST(Drives, EachFilesystemGetsOneLetterForItsWholeRoot)
{
    struct Case
    {
        const char* what;
        std::string mountinfo;
        Points points;
    };
    const Case cases[] = {
        {"no table", "", {"/"}},
        {"lines of another shape", "garbage\n1 2 3\n", {"/"}},
        {"the root alone", kRoot, {"/"}},
        {"virtual filesystems", kProc + kSys + kDev + kTmp + kRoot, {"/"}},
        {"a second disk", kRoot + kData, {"/", "/data"}},
        {"a folder of the root bound elsewhere", kRoot + kRootBind, {"/"}},
        {"the root mounted again", kRoot + kRootAgain, {"/"}},
        {"a folder of a disk bound before the disk", kRoot + kDataBind + kData, {"/", "/data"}},
        {"a disk mounted twice", kRoot + kData + kDataAgain + kDataBind, {"/", "/data"}},
        {"network filesystems", kRoot + kNfs + kCifs, {"/", "/mnt/share", "/mnt/win"}},
        {"escaped mount point", kRoot + kSpaced, {"/", "/media/ana/My Disk\t\\x"}},
        {"another disk over a named mount point", kRoot + kData + kOverMnt, {"/", "/data"}},
        {"btrfs subvolumes are filesystems, their folders are not",
         kBtrfsRoot + kBtrfsHome + kBtrfsBind + kBtrfsHomeAgain,
         {"/", "/home"}},
        // In a container the root is an overlay, and single files of the host are bound in.
        {"overlay root",
         "1 0 0:50 / / rw - overlay overlay rw,lowerdir=/l\n"
         "2 1 254:0 /var/lib/docker/containers/x/hosts /etc/hosts rw - ext4 /dev/vda1 rw\n" +
             kData,
         {"/", "/data"}},
        {"a whole system",
         kSys + kProc + kDev + kRoot + kTmp + kData + kRootBind + kNfs + kDataAgain + kSpaced +
             kRootAgain + kDataBind,
         {"/", "/data", "/mnt/share", "/media/ana/My Disk\t\\x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(DriveMountPointsFrom(c.mountinfo), c.points) << c.what;

    // The machine's own table: C: is always the root.
    const Points real = DriveMountPoints();
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.front(), "/");
    // Lowercase "c:" is accepted and gives the root; B: is not a drive.
    EXPECT_EQ(DriveRoot("c:"), std::optional<std::string>("/"));
    EXPECT_EQ(DriveRoot("B:"), std::nullopt);
}

TEST(Drives, TypedFolderStartingWithTildeIsInTheHomeFolder)
{
    struct Case
    {
        const char* home; // nullptr: $HOME unset
        const char* typed;
        std::optional<std::string> root;
    };
    // Looked up so that the cases with $HOME unset or empty can expect the account's own home
    // folder.
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    const std::string account = pw->pw_dir;
    // Only a leading "~" or "~/" is expanded: "~bob" and a "~" later in the path stay as typed.
    // Trailing slashes are trimmed, so with home "/" the input "~/x" gives "/x" and not "//x". An
    // empty input gives nullopt.
    const Case cases[] = {
        {"/home/ana", "~", "/home/ana"},
        {"/home/ana", "~/", "/home/ana"},
        {"/home/ana", "~/projects/web//", "/home/ana/projects/web"},
        {"/home/ana/", "~/x", "/home/ana/x"},
        {"/", "~", "/"},
        {"/", "~/x", "/x"},
        {"/home/ana", "~bob", "~bob"},
        {"/home/ana", "~bob/x", "~bob/x"},
        {"/home/ana", "/tmp/~/x", "/tmp/~/x"},
        {"/home/ana", "a~/x/", "a~/x"},
        {"/home/ana", "/srv/", "/srv"},
        {"/home/ana", "", std::nullopt},
        {nullptr, "~/x", account + "/x"},
        {"", "~", account},
    };
    for (const Case& c : cases) {
        // Scoped to one iteration, so $HOME is restored before the next case sets it.
        HomeAs home(c.home);
        EXPECT_EQ(DriveRoot(c.typed), c.root) << (c.home ? c.home : "(unset)") << " " << c.typed;
    }
}
