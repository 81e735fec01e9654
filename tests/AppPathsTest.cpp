#include "base/AppPaths.h"
#include "groups/GroupStore.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::FailingFs;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// A prefix with bin/ and share/ferret/, as an installation lays them out.
class AppPathsTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::string bin = dir.file("usr/bin/");
    std::string share = dir.file("usr/share/ferret/");
    std::string config = dir.file("home/.config/ferret/");
    FailingFs fs; // fails nothing until a test says so

    void SetUp() override { std::filesystem::create_directories(bin); }
};

} // namespace

TEST_F(AppPathsTest, DataFilesAreReadBesideTheExecutableElseFromTheInstalledShareFolder)
{
    struct Case
    {
        const char* what;
        bool beside, installed;
        bool fromShare; // expected: share/ferret/, else beside the executable
    };
    const Case cases[] = {
        {"a build folder or unpacked copy", true, false, false},
        {"an installed program", false, true, true},
        {"both: the copy beside wins", true, true, false},
        {"nowhere: named where it is looked for first", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(bin + "Dictionary.dat");
        std::filesystem::remove_all(share);
        if (c.beside) WriteFile(bin + "Dictionary.dat", "[Extensions]\n");
        if (c.installed) WriteFile(share + "Dictionary.dat", "[Extensions]\n");
        EXPECT_EQ(DataFilePath("Dictionary.dat", bin, fs),
                  (c.fromShare ? share : bin) + "Dictionary.dat");
    }
}

TEST_F(AppPathsTest, AFolderNamedLikeTheDataFileDoesNotCount)
{
    std::filesystem::create_directories(bin + "Ferret.chm");
    WriteFile(share + "Ferret.chm", "x");
    EXPECT_EQ(DataFilePath("Ferret.chm", bin, fs), share + "Ferret.chm");
}

TEST(DataFileCandidates, TheSharedFolderIsTheExecutablesParentsShareFerret)
{
    EXPECT_EQ(
        DataFileCandidates("Ferret.chm", "/opt/x/bin/"),
        (std::vector<std::string>{"/opt/x/bin/Ferret.chm", "/opt/x/share/ferret/Ferret.chm"}));
    EXPECT_EQ(DataFileCandidates("Ferret.chm", "/usr/bin/"),
              (std::vector<std::string>{"/usr/bin/Ferret.chm", "/usr/share/ferret/Ferret.chm"}));
    // No parent to go up to, or no folder at all.
    EXPECT_EQ(DataFileCandidates("Ferret.chm", "/"), (std::vector<std::string>{"/Ferret.chm"}));
    EXPECT_EQ(DataFileCandidates("Ferret.chm", ""), (std::vector<std::string>{"Ferret.chm"}));
}

TEST(ConfigDir, XdgConfigHomeWhenAbsoluteElseHomeDotConfig)
{
    struct Case
    {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/conf", "/home/u", "/x/conf/ferret/"},
        {"/x/conf/", "/home/u", "/x/conf/ferret/"},
        {nullptr, "/home/u", "/home/u/.config/ferret/"},
        {"", "/home/u", "/home/u/.config/ferret/"},
        {"relative/conf", "/home/u/", "/home/u/.config/ferret/"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"relative", "also-relative", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(ConfigDir(c.xdg, c.home), c.expected);
    }
}

TEST(HomeFolder, HomeWhenAbsoluteElseTheUserDatabases)
{
    EXPECT_EQ(HomeFolder("/home/u"), "/home/u");
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative"})
        EXPECT_EQ(HomeFolder(unusable), user->pw_dir) << (unusable ? unusable : "(unset)");
}

TEST_F(AppPathsTest, TheStoreStaysBesideAWritableSelfContainedProgram)
{
    // A build folder: the data beside the executable.
    WriteFile(bin + "Dictionary.dat", "");
    EXPECT_EQ(TemplatesPath(bin, config, fs), bin + "Templates.dat");
    // A lone executable, its data nowhere.
    std::filesystem::remove(bin + "Dictionary.dat");
    EXPECT_EQ(TemplatesPath(bin, config, fs), bin + "Templates.dat");
    EXPECT_FALSE(std::filesystem::exists(config)) << "no config folder made for nothing";
}

TEST_F(AppPathsTest, AnExistingStoreBesideTheExecutableIsKeptEvenReadOnly)
{
    WriteFile(bin + "Templates.dat", "[A]\r\nMode=0\r\n");
    WriteFile(share + "Dictionary.dat", "");
    fs.readOnlyFiles = true;
    EXPECT_EQ(TemplatesPath(bin, config, fs), bin + "Templates.dat");
}

TEST_F(AppPathsTest, AReadOnlyProgramFolderKeepsTheStoreInTheConfigFolder)
{
    WriteFile(bin + "Dictionary.dat", "");
    fs.readOnlyFiles = true; // access(W_OK) refused, as for a user in a folder of root's
    const std::string path = TemplatesPath(bin, config, fs);
    EXPECT_EQ(path, config + "Templates.dat");
    struct stat st;
    ASSERT_EQ(::stat(config.c_str(), &st), 0) << "the folders are made";
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The store itself comes with the default group, as beside the executable.
    GroupStore(path).EnsureStore();
    EXPECT_EQ(ReadFile(path), kDefaultTemplates);
}

TEST_F(AppPathsTest, AnInstalledProgramKeepsNoStoreBesideItEvenWhereItCouldWrite)
{
    // Root may write to <prefix>/bin; the store still goes to the config folder.
    WriteFile(share + "Dictionary.dat", "");
    EXPECT_EQ(TemplatesPath(bin, config, fs), config + "Templates.dat");
}

TEST_F(AppPathsTest, WithoutAConfigFolderTheStoreIsNamedBesideTheExecutable)
{
    WriteFile(share + "Dictionary.dat", "");
    // No configuration folder known (neither variable set)...
    EXPECT_EQ(TemplatesPath(bin, "", fs), bin + "Templates.dat");
    // ... or one that cannot be made: a file stands where a folder should be.
    WriteFile(dir.file("home/.config"), "");
    EXPECT_EQ(TemplatesPath(bin, config, fs), bin + "Templates.dat");
}
