// A store and a settings file shared: with other processes changing them at the same time, and
// with other users who may plant links beside them.
#include "base/Error.h"
#include "base/SettingsFile.h"
#include "groups/GroupStore.h"
#include "results/Export.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::ErrorOf;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// Starts write_probe with `args` as a process of its own.
pid_t StartProbe(const std::vector<std::string>& args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(FERRET_WRITE_PROBE_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(FERRET_WRITE_PROBE_EXE, argv.data());
        ::_exit(127);
    }
    return pid;
}

int ExitStatus(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Each writer makes its changes while the others make theirs: masks added to one group, modes
// set on new groups, groups renamed and deleted, flags set in the settings file. Without a lock
// held from each change's read to its write, about half of such changes were lost, each
// writer believing it had made them all.
TEST(SharedStore, ChangesFromManyProcessesAreAllKept)
{
    TempDir dir;
    const std::string store = dir.file("Templates.dat"), ini = dir.file("Ferret.ini");
    constexpr int kCount = 60;
    std::string groups = "[Shared]\r\nMode=0\r\n";
    for (const char* tag : {"r1", "r2", "d1", "d2"})
        for (int i = 0; i < kCount; ++i) {
            const std::string n = std::to_string(i);
            groups += "[" + std::string(tag) + "-" + n + "]\r\nMode=0\r\nkeep-" + n + "=0\r\n";
        }
    WriteFile(store, groups);
    struct Writer
    {
        std::string file, change, tag;
    };
    const Writer writers[] = {
        {store, "mask", "m1"},   {store, "mask", "m2"},   {store, "mode", "o1"},
        {store, "mode", "o2"},   {store, "rename", "r1"}, {store, "rename", "r2"},
        {store, "delete", "d1"}, {store, "delete", "d2"}, {ini, "flag", "f1"},
        {ini, "flag", "f2"},
    };
    std::vector<pid_t> pids;
    for (const Writer& w : writers)
        pids.push_back(StartProbe({w.file, w.change, w.tag, std::to_string(kCount)}));
    for (std::size_t i = 0; i < pids.size(); ++i)
        EXPECT_EQ(ExitStatus(pids[i]), 0)
            << writers[i].change << " " << writers[i].tag << ": a change was refused";

    const GroupStore read(store);
    const SettingsFile settings(ini);
    std::set<std::string> masks;
    for (const GroupMask& m : read.ReadGroup("Shared").Masks) masks.insert(m.Mask);
    std::vector<std::string> lost;
    for (int i = 0; i < kCount; ++i) {
        const std::string n = "-" + std::to_string(i);
        for (const std::string tag : {"m1", "m2"})
            if (!masks.count(tag + n)) lost.push_back("mask " + tag + n);
        for (const std::string tag : {"o1", "o2"})
            if (!read.GroupExists(tag + n) || read.ReadGroup(tag + n).Mode != GroupMode::Exclude)
                lost.push_back("mode of " + tag + n);
        for (const std::string tag : {"r1", "r2"}) {
            const std::vector<GroupMask> moved = read.ReadGroup(tag + n + "-renamed").Masks;
            if (read.GroupExists(tag + n) || moved.size() != 1 || moved[0].Mask != "keep" + n)
                lost.push_back("rename of " + tag + n);
        }
        for (const std::string tag : {"d1", "d2"})
            if (read.GroupExists(tag + n)) lost.push_back("delete of " + tag + n);
        for (const std::string tag : {"f1", "f2"})
            if (!settings.Flag("Scan", tag + n)) lost.push_back("flag " + tag + n);
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << 10 * kCount
                              << " changes lost, the first: " << lost.front();
}

// A change that cannot have the lock within a few seconds is refused as any failed write is,
// and writes nothing; reads never wait for the lock.
TEST(SharedStore, AChangeThatCannotHaveTheLockWritesNothing)
{
    TempDir dir;
    const std::string path = dir.file("Templates.dat");
    const std::string before = "[A]\r\nMode=0\r\n*.txt=0\r\n";
    WriteFile(path, before);
    // Another change in progress, as another process holds it.
    const int held = ::open(dir.file(".Templates.dat.lock").c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const GroupStore store(path);
    EXPECT_EQ(ErrorOf([&] { store.WriteMask("A", "*.htm", ""); }), "Unable to write to " + path);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(store.ListGroups(), std::vector<std::string>{"A"});
    EXPECT_EQ(store.ReadGroup("A").Masks.size(), 1u);
    ::close(held);
    store.WriteMask("A", "*.htm", "");
    EXPECT_EQ(store.ReadGroup("A").Masks.size(), 2u);
}

// On a read-only disk no lock file can be made: reads and changes that change nothing go on as
// before, and a real change fails as it did, leaving nothing behind.
TEST(SharedStore, AFolderThatCannotHoldALockFileStillReads)
{
    TempDir dir;
    const std::string path = dir.file("Templates.dat");
    const std::string before = "[A]\r\nMode=0\r\n*.txt=0\r\n";
    WriteFile(path, before);
    test::FailingFs readOnlyDisk;
    readOnlyDisk.failCreate = true;    // no new file: EROFS
    readOnlyDisk.readOnlyFiles = true; // access(W_OK) fails for files and folders alike
    const GroupStore store(path, readOnlyDisk);
    EXPECT_NO_THROW(store.EnsureStore());
    EXPECT_EQ(store.ListGroups(), std::vector<std::string>{"A"});
    EXPECT_NO_THROW(store.WriteMode("A", GroupMode::Include));
    EXPECT_EQ(ErrorOf([&] { store.WriteMask("A", "*.htm", ""); }), "Unable to write to " + path);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(test::FilesIn(dir.path()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file(".Templates.dat.lock")));
}

// In a folder anyone may write to and only owners may clear (as /tmp), a link whose owner is
// neither this user, nor root, nor the folder's owner may have been planted to make this
// program write where another user chooses: it is not followed, and the refusal says why. Other
// links keep working.
TEST(SharedStore, LinksPlantedByAnotherUserAreNotFollowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    constexpr uid_t kNobody = 65534;
    struct Case
    {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a shared sticky folder", 01777, 0, kNobody, false},
        {"my own link there", 01777, 0, 0, true},
        {"another user's link in a folder without the sticky bit", 0777, 0, kNobody, true},
        {"the link of the sticky folder's owner", 01777, kNobody, kNobody, true},
    };
    struct Kind
    {
        const char* name;
        std::function<void(const std::string&)> create; // makes the file when it is missing
        std::function<void(const std::string&)> change;
        const char* refusal; // the start of the message that refuses `create`
    };
    const Kind kinds[] = {
        {"Templates.dat", [](const std::string& p) { GroupStore(p).EnsureStore(); },
         [](const std::string& p) { GroupStore(p).WriteMask("All Files", "*.x", ""); },
         "Cannot create file "},
        {"Ferret.ini", [](const std::string& p) { SettingsFile(p).SetFlag("Scan", "Deep", true); },
         [](const std::string& p) { SettingsFile(p).SetFlag("Scan", "Deep", false); },
         "Unable to write to "},
        {"list.txt", [](const std::string& p) { SaveTextExport(p, {"/a"}); },
         [](const std::string& p) { SaveTextExport(p, {"/b"}); }, "Cannot create file "},
    };
    for (const Case& c : cases) {
        for (const Kind& k : kinds) {
            const std::string what = std::string(c.what) + ", " + k.name;
            TempDir dir;
            const std::string folder = dir.file("shared"),
                              target = dir.file(std::string("victim/") + k.name);
            const std::string link = folder + "/" + k.name;
            std::filesystem::create_directories(dir.file("victim"));
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
            ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
            ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            if (c.followed) {
                k.create(link);
                k.change(link);
                EXPECT_TRUE(std::filesystem::exists(target)) << what;
                EXPECT_TRUE(std::filesystem::is_symlink(link)) << what;
                continue;
            }
            const std::string reason = ": the symbolic link " + link +
                                       " belongs to another user (uid 65534) in a folder that "
                                       "everyone may write to";
            const std::string refused = ErrorOf([&] { k.create(link); });
            EXPECT_EQ(refused, k.refusal + link + reason) << what;
            EXPECT_FALSE(std::filesystem::exists(target)) << what << ": the target was created";
            // Nor is a target that exists rewritten.
            WriteFile(target, "mine");
            EXPECT_NE(ErrorOf([&] { k.change(link); }), "(none)") << what;
            EXPECT_EQ(ReadFile(target), "mine") << what;
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << what;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
                << what << ": something was left in the folder";
            EXPECT_EQ(test::FilesIn(dir.file("victim")), 1) << what;
        }
    }
}
