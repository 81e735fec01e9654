#include "groups/GroupStore.h"
#include "groups/ProfileFile.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::FailingFs;
using ferret::test::InstallFs;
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
    GroupStore store{path};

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
    };
    const std::function<void()> ops[] = {
        [&] { store.WriteMask("A", "*.htm", "Pages"); },   [&] { store.CreateGroup("C"); },
        [&] { store.RenameGroup("A", "Renamed"); },        [&] { store.DeleteGroup("B"); },
        [&] { store.WriteMode("B", GroupMode::Include); },
    };
    for (const Case& c : cases) {
        for (const auto& op : ops) {
            Put(before);
            FailingFs fs;
            c.arrange(fs);
            InstallFs installed(&fs);
            try {
                op();
                ADD_FAILURE() << c.what << ": no error";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + path) << c.what;
            }
            EXPECT_EQ(Bytes(), before) << c.what;
        }
        // Only the store file is left in the folder: no temporary files behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.what;
    }
    // DeleteMask ignores a failed write.
    Put(before);
    FailingFs fs;
    fs.failRename = true;
    InstallFs installed(&fs);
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
