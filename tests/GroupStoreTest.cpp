#include "groups/GroupStore.h"
#include "base/ControlBytes.h"
#include "tests/FailingFs.h"
#include "tests/Sanitizers.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::FailingFs;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;
using Masks = std::vector<GroupMask>;
using Names = std::vector<std::string>;

namespace {

class StoreTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::string path = dir.file("Templates.dat");
    FailingFs fs; // fails nothing until a test says so
    GroupStore store{path, fs};

    void Put(const std::string& bytes) { WriteFile(path, bytes); }
    std::string Bytes() const { return ReadFile(path); }
};

} // namespace

TEST_F(StoreTest, EnsureStoreWritesDefaultOnlyWhenMissing)
{
    store.EnsureStore();
    EXPECT_EQ(Bytes(), "[All Files]\r\nMode=0\r\n*=0\r\n");
    EXPECT_EQ(Bytes().size(), 26u);
    const FileGroup all = store.ReadGroup("All Files");
    EXPECT_EQ(all.Mode, GroupMode::Include);
    EXPECT_EQ(all.Masks, (Masks{{"*", ""}}));

    Put("");
    store.EnsureStore();
    EXPECT_EQ(Bytes(), "") << "an existing empty file stays";
    EXPECT_TRUE(store.ListGroups().empty());

    GroupStore nowhere(dir.file("no/such/folder/Templates.dat"));
    try {
        nowhere.EnsureStore();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + nowhere.path());
    }
}

// Each case: a file, one operation, and the bytes it must leave.
TEST_F(StoreTest, WritesFollowTheProfileRules)
{
    struct Case
    {
        const char* what;
        std::string before;
        std::function<void(const GroupStore&)> op;
        std::string after;
    };
    const Case cases[] = {
        {"new key at the end of its section", "[A]\r\nMode=0\r\n[B]\r\nMode=1\r\n",
         [](auto& s) { s.WriteMask("a", "*.txt", "Text"); },
         "[A]\r\nMode=0\r\n*.txt=Text\r\n[B]\r\nMode=1\r\n"},
        {"existing key keeps its line, any case", "[A]\r\n*.TXT=old\r\nMode=0\r\n",
         [](auto& s) { s.WriteMask("A", "*.txt", ""); }, "[A]\r\n*.TXT=0\r\nMode=0\r\n"},
        {"mask spelled Mode is the mode line", "[A]\r\nMode=0\r\n*=0\r\n",
         [](auto& s) { s.WriteMask("A", "MODE", "1"); }, "[A]\r\nMode=1\r\n*=0\r\n"},
        {"new section at the end of the file", "[A]\r\nMode=0\r\n",
         [](auto& s) { s.CreateGroup("B"); }, "[A]\r\nMode=0\r\n[B]\r\nMode=0\r\n"},
        {"section with only junk gets Mode under its header", "[A]\r\njunk\r\n[B]\r\n",
         [](auto& s) { s.CreateGroup("a"); }, "[A]\r\njunk\r\nMode=0\r\n[B]\r\n"},
        {"erase removes lines up to the next header", ";top\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=1\r\n",
         [](auto& s) { s.DeleteGroup("A"); }, ";top\r\n[B]\r\ny=1\r\n"},
        {"delete of a missing key changes nothing", "[A]\r\nx=1\r\n",
         [](auto& s) { s.DeleteMask("A", "y"); }, "[A]\r\nx=1\r\n"},
        {"edit moves a mask to the end", "[A]\r\na=1\r\nb=2\r\n",
         [](auto& s) {
             s.DeleteMask("A", "a");
             s.WriteMask("A", "a", "3");
         },
         "[A]\r\nb=2\r\na=3\r\n"},
        {"blank lines before the next header stay", "[A]\r\nx=1\r\n\r\n[B]\r\n",
         [](auto& s) { s.WriteMode("A", GroupMode::Exclude); },
         "[A]\r\nx=1\r\nMode=1\r\n\r\n[B]\r\n"},
        {"no final line end", "[A]\r\nx=1", [](auto& s) { s.WriteMask("A", "y", ""); },
         "[A]\r\nx=1\r\ny=0\r\n"},
        {"unknown lines and line ends survive", "before\n[A]\r; note\rx=1\njunk\r\n",
         [](auto& s) { s.WriteMask("A", "x", "2"); }, "before\n[A]\r; note\rx=2\njunk\r\n"},
        {"rename moves to the end, drops empty values and junk",
         "[A]\r\nMode=1\r\nk=\r\njunk\r\n*.c=C\r\n[B]\r\n*=0\r\n",
         [](auto& s) { s.RenameGroup("A", "New"); }, "[B]\r\n*=0\r\n[New]\r\nMode=1\r\n*.c=C\r\n"},
        {"rename onto another group merges", "[A]\r\nMode=1\r\nx=a\r\n[B]\r\nMode=0\r\ny=b\r\n",
         [](auto& s) { s.RenameGroup("A", "b"); }, "[B]\r\nMode=1\r\ny=b\r\nx=a\r\n"},
        {"rename to its own name rewrites at the end", "[A]\r\nx=1\r\n[B]\r\n",
         [](auto& s) { s.RenameGroup("A", "a"); }, "[B]\r\n[a]\r\nx=1\r\n"},
        {"duplicate sections are one group", "[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=2\r\n",
         [](auto& s) { s.DeleteGroup("A"); }, "[B]\r\n"},
        {"write into a missing file creates it", "",
         [](auto& s) { s.WriteMode("G", GroupMode::Include); }, "[G]\r\nMode=0\r\n"},
        {"a byte-order mark hides no group and is kept", "\xEF\xBB\xBF[A]\r\nMode=1\r\n",
         [](auto& s) { s.WriteMask("a", "*.txt", "Text"); },
         "\xEF\xBB\xBF[A]\r\nMode=1\r\n*.txt=Text\r\n"},
        {"a byte-order mark survives deleting the first group", "\xEF\xBB\xBF[A]\r\n[B]\r\n",
         [](auto& s) { s.DeleteGroup("A"); }, "\xEF\xBB\xBF[B]\r\n"},
    };
    for (const Case& c : cases) {
        Put(c.before);
        c.op(store);
        EXPECT_EQ(Bytes(), c.after) << c.what;
    }
}

TEST_F(StoreTest, ReadsFollowTheProfileRules)
{
    Put("; a comment\r\n"
        "orphan=1\r\n"
        "[Web]\r\n"
        "  Mode =  1  \r\n"
        "  *.htm  = Pages \r\n"
        "*.HTM=second\r\n"
        "no equals sign\r\n"
        "a=b=c\r\n"
        "empty=\r\n"
        "*.txt=0\r\n"
        "[Odd]\r\n"
        "mode=7\r\n"
        "[Bad]\r\n"
        "Mode=x1\r\n"
        "[Only junk]\r\n"
        "nothing here\r\n");
    EXPECT_EQ(store.ListGroups(), (Names{"Web", "Odd", "Bad", "Only junk"}));
    const FileGroup web = store.ReadGroup("WEB");
    EXPECT_EQ(web.Mode, GroupMode::Exclude);
    EXPECT_EQ(web.Masks, (Masks{{"*.htm", "Pages"}, {"a", "b=c"}, {"*.txt", ""}}));
    EXPECT_EQ(static_cast<int>(store.ReadGroup("Odd").Mode), 7);
    EXPECT_EQ(store.ReadGroup("Bad").Mode, GroupMode::Include);
    EXPECT_TRUE(store.GroupExists("web"));
    EXPECT_FALSE(store.GroupExists("Only junk"));
    EXPECT_FALSE(store.GroupExists("orphan"));
    EXPECT_TRUE(store.ReadGroup("missing").Masks.empty());

    Put("\xEF\xBB\xBF[Web]\r\nMode=1\r\n*.htm=0\r\n");
    EXPECT_EQ(store.ListGroups(), (Names{"Web"})) << "after a byte-order mark";
    EXPECT_EQ(store.ReadGroup("Web").Mode, GroupMode::Exclude);

    Put("");
    std::filesystem::remove(path);
    EXPECT_TRUE(store.ListGroups().empty()) << "missing file";
    EXPECT_FALSE(store.GroupExists("Web"));
}

TEST_F(StoreTest, HandEditedFilesReadWithoutHarm)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        Names groups;
    };
    const std::string longLine(100000, 'x');
    const Case cases[] = {
        {"LF only", "[A]\nx=1\n[B]\ny=2\n", {"A", "B"}},
        {"CR only", "[A]\rx=1\r[B]\ry=2\r", {"A", "B"}},
        {"NUL bytes", std::string("[A]\r\nx\0y=1\r\n[B\0]\r\n", 18), {"A", std::string("B\0", 2)}},
        {"long lines",
         "[A]\r\n" + longLine + "=" + longLine + "\r\n" + longLine + "\r\n[B]",
         {"A", "B"}},
        {"duplicate sections", "[A]\r\n[a]\r\n[A]\r\n", {"A"}},
        {"bracket junk", "[\r\n]\r\n[]\r\n[A]]\r\n", {"", "A]"}},
    };
    for (const Case& c : cases) {
        Put(c.bytes);
        EXPECT_EQ(store.ListGroups(), c.groups) << c.what;
        store.WriteMask("A", "m", "d");
        EXPECT_EQ(store.ReadGroup("A").Masks.back(), (GroupMask{"m", "d"})) << c.what;
    }
    Put("[A]\r\n" + longLine + "=" + longLine + "\r\n");
    EXPECT_EQ(store.ReadGroup("A").Masks, (Masks{{longLine, longLine}}));
}

TEST_F(StoreTest, FailedWritesLeaveTheOldFileWhole)
{
    const std::string before = "[A]\r\nMode=0\r\n*.txt=Text\r\n[B]\r\nMode=1\r\n";
    struct Case
    {
        const char* what;
        std::function<void(FailingFs&)> arrange;
    };
    const Case cases[] = {
        {"folder refuses new files", [](FailingFs& fs) { fs.failCreate = true; }},
        {"file is read-only", [](FailingFs& fs) { fs.readOnlyFiles = true; }},
        {"disk full at the start", [](FailingFs& fs) { fs.writeBudget = 0; }},
        {"disk full half way", [](FailingFs& fs) { fs.writeBudget = 20; }},
        {"rename fails", [](FailingFs& fs) { fs.failRename = true; }},
        {"fsync fails", [](FailingFs& fs) { fs.failFsync = true; }},
    };
    const std::function<void()> ops[] = {
        [&] { store.WriteMask("A", "*.htm", "Pages"); },   [&] { store.CreateGroup("C"); },
        [&] { store.RenameGroup("A", "Renamed"); },        [&] { store.DeleteGroup("B"); },
        [&] { store.WriteMode("B", GroupMode::Include); },
    };
    for (const Case& c : cases) {
        for (const auto& op : ops) {
            Put(before);
            fs = FailingFs();
            c.arrange(fs);
            try {
                op();
                ADD_FAILURE() << c.what << ": no error";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + path) << c.what;
            }
            EXPECT_EQ(Bytes(), before) << c.what;
        }
        // Only the store file is left in the folder: no temporary files behind.
        EXPECT_EQ(ferret::test::FilesIn(dir.path()), 1) << c.what;
    }
    // DeleteMask ignores a failed write.
    Put(before);
    fs.failRename = true;
    EXPECT_NO_THROW(store.DeleteMask("A", "*.txt"));
    EXPECT_EQ(Bytes(), before);
}

TEST_F(StoreTest, RewriteKeepsModeAndLinks)
{
    Put("[A]\r\nMode=0\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    store.WriteMask("A", "*", "");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string real = dir.file("real/groups.dat");
    WriteFile(real, "[A]\r\n");
    const std::string link = dir.file("Linked.dat");
    ASSERT_EQ(::symlink("real/groups.dat", link.c_str()), 0);
    GroupStore(link).CreateGroup("B");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "[A]\r\n[B]\r\nMode=0\r\n");
}

namespace {

// Every change the store offers, for tests that hold for all of them.
const std::pair<const char*, std::function<void(const GroupStore&)>> kChanges[] = {
    {"CreateGroup", [](const GroupStore& s) { s.CreateGroup("C"); }},
    {"RenameGroup", [](const GroupStore& s) { s.RenameGroup("A", "Renamed"); }},
    {"DeleteGroup", [](const GroupStore& s) { s.DeleteGroup("B"); }},
    {"WriteMode", [](const GroupStore& s) { s.WriteMode("B", GroupMode::Include); }},
    {"WriteMask", [](const GroupStore& s) { s.WriteMask("A", "*.htm", "Pages"); }},
    {"DeleteMask", [](const GroupStore& s) { s.DeleteMask("A", "*.txt"); }},
};

void ExpectUnableToWrite(const std::function<void()>& op, const std::string& path,
                         const std::string& what)
{
    try {
        op();
        ADD_FAILURE() << what << ": no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path) << what;
    }
}

} // namespace

// A change written over a file that could not be read would wipe every other group.
TEST_F(StoreTest, ChangesRefuseAStoreThatCannotBeRead)
{
    const std::string before = "[A]\r\nMode=0\r\n*.txt=Text\r\n[B]\r\nMode=1\r\n";
    struct Case
    {
        const char* what;
        std::function<void(FailingFs&)> arrange;
    };
    const Case cases[] = {
        {"open denied", [](FailingFs& fs) { fs.denyOpen = "Templates.dat"; }},
        {"no descriptor left",
         [](FailingFs& fs) {
             fs.denyOpen = "Templates.dat";
             fs.denyOpenErrno = EMFILE;
         }},
        {"I/O error on read", [](FailingFs& fs) { fs.failReadsPast = 0; }},
        {"I/O error past the first block", [](FailingFs& fs) { fs.failReadsPast = 10; }},
    };
    for (const Case& c : cases) {
        for (const auto& [name, change] : kChanges) {
            const auto& op = change; // a lambda may not capture a structured binding
            Put(before);
            fs = FailingFs();
            c.arrange(fs);
            EXPECT_TRUE(store.ListGroups().empty()) << c.what << ": reads as empty";
            ExpectUnableToWrite([&] { op(store); }, path, std::string(c.what) + ", " + name);
            fs = FailingFs();
            EXPECT_EQ(Bytes(), before) << c.what << ", " << name;
        }
    }
}

TEST_F(StoreTest, AChangeThatChangesNothingWritesNothing)
{
    // On a missing file: nothing is created, so the default group comes back at the next start.
    const std::function<void(const GroupStore&)> noChanges[] = {
        [](const GroupStore& s) { s.DeleteGroup("X"); },
        [](const GroupStore& s) { s.RenameGroup("X", "Y"); },
        [](const GroupStore& s) { s.DeleteMask("X", "*"); },
    };
    for (const auto& op : noChanges) {
        std::filesystem::remove(path);
        op(store);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    store.EnsureStore();
    EXPECT_EQ(Bytes(), kDefaultTemplates);

    // On a file that may not be written: no write is tried, so no error either.
    const std::string before = "[A]\r\nMode=1\r\n*.txt=0\r\n";
    Put(before);
    fs.readOnlyFiles = true;
    fs.failRename = true;
    for (const auto& op : noChanges) EXPECT_NO_THROW(op(store));
    EXPECT_NO_THROW(store.WriteMode("A", GroupMode::Exclude));
    EXPECT_NO_THROW(store.WriteMask("a", "*.TXT", ""));
    EXPECT_EQ(Bytes(), before);
}

// A link to a device node or a FIFO must never get its target replaced by a regular file.
TEST_F(StoreTest, ChangesRefuseATargetThatIsNoRegularFile)
{
    struct Case
    {
        const char* what;
        std::function<bool(const std::string&)> make; // false: cannot be made here
        mode_t type;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, S_IFIFO},
        {"character device",
         [](const std::string& p) {
             return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         S_IFCHR},
        {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, S_IFDIR},
    };
    int made = 0; // targets that could be made here (a device node needs root)
    for (const Case& c : cases) {
        const std::string target = dir.file(std::string("target-") + c.what);
        if (!c.make(target)) {
            std::printf("skipping the %s: cannot make one here\n", c.what);
            continue;
        }
        std::filesystem::remove(path);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        EXPECT_TRUE(store.ListGroups().empty()) << c.what << ": read without blocking";
        store.EnsureStore(); // exists: left alone
        for (const auto& [name, change] : kChanges) {
            const auto& op = change; // a lambda may not capture a structured binding
            ExpectUnableToWrite([&] { op(store); }, path, std::string(c.what) + ", " + name);
            struct stat st;
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.what << ", " << name;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(path)) << c.what;
        ++made;
        // Nor is a temporary file left beside it: the link and the targets made so far.
        EXPECT_EQ(ferret::test::FilesIn(dir.path()), long(1 + made)) << c.what;
    }
}

// A writer killed half way leaves its temporary file; the next start removes it, but never
// one whose writer still runs, nor any other file.
TEST_F(StoreTest, StartUpRemovesTemporariesOfDeadWriters)
{
    Put(std::string(kDefaultTemplates));
    // A writer that really dies by SIGKILL while it replaces the store, over and over.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const std::string big(4 << 20, 'x');
        for (;;) ReplaceFileAtomically(path, "[A]\r\n" + big + "=0\r\n");
    }
    ::usleep(300 * 1000);
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    // Leftovers of the same shape, made by hand so that each case is sure to be there.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, &status, 0);
    const std::string deadOne = dir.file(".Templates.dat.tmp" + std::to_string(gone) + "-7");
    const std::string alive = dir.file(".Templates.dat.tmp" + std::to_string(::getpid()) + "-3");
    const std::string others[] = {alive, dir.file(".Templates.dat.tmpx-1"),
                                  dir.file(".Other.dat.tmp" + std::to_string(gone) + "-1"),
                                  dir.file(".Templates.dat.tmp" + std::to_string(gone))};
    WriteFile(deadOne, "half");
    for (const std::string& f : others) WriteFile(f, "keep");

    store.EnsureStore();
    EXPECT_FALSE(std::filesystem::exists(deadOne));
    for (const std::string& f : others) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(ferret::test::FilesIn(dir.path()), long(1 + std::size(others)));
    // The store itself is whole: the old bytes or the new, never a mix.
    const std::string bytes = Bytes();
    EXPECT_TRUE(bytes == kDefaultTemplates || bytes.size() == 5 + (4u << 20) + 4);
}

// The same through the real system calls: fiu-run makes half of the reads (or opens) of the
// store fail while a program changes a mode a hundred times. No change may lose another group.
TEST_F(StoreTest, InjectedSystemCallFailuresNeverWipeTheStore)
{
#if FERRET_ASAN
    GTEST_SKIP() << "fiu-run's preloaded library cannot run beside AddressSanitizer's; the plain "
                    "build runs this test";
#endif
    const std::string others = "[B]\r\nMode=1\r\n*.txt=Text\r\n[C]\r\nMode=0\r\n*.htm=0\r\n";
    // Reads and opens that fail, and writes, short writes, fsyncs and renames that fail.
    const char* faults[] = {"name=posix/io/rw/pread",   "name=posix/io/oc/open",
                            "name=posix/io/rw/write",   "name=posix/io/rw/write/reduce",
                            "name=posix/io/sync/fsync", "name=posix/io/dir/rename"};
    for (const char* fault : faults) {
        Put("[A]\r\nMode=0\r\n*=0\r\n" + others);
        int status = -1;
        ferret::test::RunCommand(std::string("fiu-run -x -f '' -c 'enable_random ") + fault +
                                     ",probability=0.5' " FERRET_STORE_PROBE_EXE " '" + path +
                                     "' 100 >/dev/null 2>&1",
                                 &status);
        ASSERT_GE(status, 10) << fault << ": fiu-run (package fiu-utils) must be installed";
        const int refused = status - 10;
        ASSERT_LE(refused, 100) << fault;
        if (std::string(fault).find("reduce") == std::string::npos) {
            EXPECT_GT(refused, 0) << fault << ": no fault was injected";
        }
        EXPECT_LT(refused, 100) << fault;
        // Whatever failed, the file is the old one or the new one, whole.
        const std::string bytes = Bytes();
        EXPECT_NE(bytes.find(others), std::string::npos) << fault << ": " << bytes;
        EXPECT_EQ(store.ReadGroup("A").Masks, (Masks{{"*", ""}})) << fault;
        EXPECT_EQ(ferret::test::FilesIn(dir.path()), 1) << fault << ": a temporary file was left";
    }
}

// Editing a mask is one write: the file holds the old mask or the edited one, never neither.
TEST_F(StoreTest, ReplaceMaskIsOneWrite)
{
    const std::string before = "[A]\r\nMode=1\r\n*.htm=Pages\r\n*.txt=0\r\n[B]\r\n";
    Put(before);
    store.ReplaceMask("a", "*.HTM", "*.html", "Web pages");
    EXPECT_EQ(Bytes(), "[A]\r\nMode=1\r\n*.txt=0\r\n*.html=Web pages\r\n[B]\r\n");
    Put(before);
    fs.failRename = true;
    ExpectUnableToWrite([&] { store.ReplaceMask("A", "*.htm", "*.html", ""); }, path, "rename");
    EXPECT_EQ(Bytes(), before);
}

// A group name, mask or description that would not read back as written is refused before the
// file is touched: each store change over each field with each bad text throws and leaves the
// bytes as they were (a missing file stays missing).
TEST_F(StoreTest, ChangesRefuseTextThatWouldNotReadBack)
{
    const std::string before = "[A]\r\nMode=0\r\n*.txt=Text\r\n[B]\r\nMode=1\r\n";
    const char* const lineBreaks[] = {"Web\npages", "Web\r\npages", "Web\rpages", "\n", "Web\r"};
    struct Field
    {
        const char* what;
        const char* why; // the end of the message
        std::function<void(const GroupStore&, const std::string&)> op;
    };
    const char* const inName = "a group name cannot hold a line break";
    const char* const inMask = "a mask cannot hold a line break";
    const char* const inDescription = "a description cannot hold a line break";
    const Field fields[] = {
        {"CreateGroup name", inName, [](auto& s, auto& t) { s.CreateGroup(t); }},
        {"RenameGroup new name", inName, [](auto& s, auto& t) { s.RenameGroup("A", t); }},
        {"WriteMode name", inName, [](auto& s, auto& t) { s.WriteMode(t, GroupMode::Exclude); }},
        {"WriteMask name", inName, [](auto& s, auto& t) { s.WriteMask(t, "*.htm", ""); }},
        {"WriteMask mask", inMask, [](auto& s, auto& t) { s.WriteMask("A", t, "Pages"); }},
        {"WriteMask description", inDescription,
         [](auto& s, auto& t) { s.WriteMask("A", "*.htm", t); }},
        {"ReplaceMask name", inName,
         [](auto& s, auto& t) { s.ReplaceMask(t, "*.txt", "*.x", ""); }},
        {"ReplaceMask mask", inMask, [](auto& s, auto& t) { s.ReplaceMask("A", "*.txt", t, ""); }},
        {"ReplaceMask description", inDescription,
         [](auto& s, auto& t) { s.ReplaceMask("A", "*.txt", "*.x", t); }},
    };
    for (const std::optional<std::string>& file :
         {std::optional<std::string>(before), std::optional<std::string>()}) {
        for (const Field& f : fields) {
            for (const char* text : lineBreaks) {
                const std::string trace = std::string(f.what) + " with " +
                                          EscapeControlBytes(text) + (file ? "" : " and no file");
                std::filesystem::remove(path);
                if (file) Put(*file);
                try {
                    f.op(store, text);
                    ADD_FAILURE() << trace << ": no error";
                } catch (const Error& e) {
                    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path + ": " + f.why)
                        << trace;
                }
                if (file)
                    EXPECT_EQ(Bytes(), *file) << trace;
                else
                    EXPECT_FALSE(std::filesystem::exists(path)) << trace;
            }
        }
    }

    // A mask whose first character (after blanks) is "[" or ";" would read back as a header or
    // a comment, and the masks after it would move to another group.
    for (const char* mask : {"[x]y", "[Web", "  [x]", ";x", " ;*.txt"}) {
        Put(before);
        for (const std::function<void()>& op :
             {std::function<void()>([&] { store.WriteMask("A", mask, "0"); }),
              std::function<void()>([&] { store.ReplaceMask("A", "*.txt", mask, "Text"); })}) {
            try {
                op();
                ADD_FAILURE() << mask << ": no error";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + path +
                                                     ": a mask cannot begin with \"[\" or \";\"")
                    << mask;
            }
            EXPECT_EQ(Bytes(), before) << mask;
        }
    }
    // Brackets, semicolons and other bytes elsewhere are stored as before; so are names
    // beginning with them, which a header holds between its brackets.
    Put(before);
    store.WriteMask("A", "a[b];c", "x;[y]\tz");
    store.CreateGroup("[Web];");
    EXPECT_EQ(store.ReadGroup("A").Masks, (Masks{{"*.txt", "Text"}, {"a[b];c", "x;[y]\tz"}}));
    EXPECT_EQ(store.ListGroups(), (Names{"A", "B", "[Web];"}));
}
