/*
 * Tests SettingsFile against real files in a temporary folder, and against FailingFs to make
 * opens, renames and writes fail. Flag reads a key as on only when its value is exactly "1".
 * SetFlag rewrites the file only when the value changes, and keeps every other line and its line
 * ends as they were. Keep writes only over a file it can parse without doubt. A file that cannot
 * be read is never replaced: SetFlag throws Error, Keep returns false, and the bytes on disk stay
 * the same.
 */
#include "base/SettingsFile.h"
#include "base/Error.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ferret;
using ferret::test::FailingFs;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;

TEST(SettingsFile, ItsPlaceIsTheStoresFolder)
{
    // The settings path is the store path's folder plus Ferret.ini, so a bare store name gives a
    // bare settings name.
    EXPECT_EQ(SettingsPathBeside("/home/u/.config/ferret/Templates.dat"),
              "/home/u/.config/ferret/Ferret.ini");
    EXPECT_EQ(SettingsPathBeside("Templates.dat"), "Ferret.ini");
}

TEST(SettingsFile, OnlyAOneTurnsAFlagOn)
{
    const struct
    {
        const char* bytes; // nullptr: no file
        bool on;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"[Scan]\r\nDeep=1\r\n", true},
        {"[scan]\ndeep = 1\n", true}, // names without regard to case, blanks dropped
        {"[Scan]\r\nDeep=0\r\n", false},
        {"[Scan]\r\nDeep=yes\r\n", false},
        {"[Scan]\r\nDeep=1\r\nDeep=0\r\n", true}, // the first of equal keys
        {"[Other]\r\nDeep=1\r\n", false},
        {"\xEF\xBB\xBF[Scan]\r\nDeep=1\r\n", true},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so no file from one case is read in the next.
        TempDir dir;
        if (c.bytes) WriteFile(dir.file("Ferret.ini"), c.bytes);
        EXPECT_EQ(SettingsFile(dir.file("Ferret.ini")).Flag("Scan", "Deep"), c.on)
            << (c.bytes ? c.bytes : "(no file)");
    }
}

TEST(SettingsFile, SettingAFlagKeepsTheRestAndWritesOnlyChanges)
{
    TempDir dir;
    const std::string path = dir.file("Ferret.ini");
    const SettingsFile settings(path);
    // With no file there yet, SetFlag creates it holding only the section and key, with CRLF line
    // ends.
    settings.SetFlag("Scan", "Deep", true);
    EXPECT_EQ(ReadFile(path), "[Scan]\r\nDeep=1\r\n");
    EXPECT_TRUE(settings.Flag("Scan", "Deep"));

    // With LF line ends and a comment line, only the value of Deep changes from 1 to 0.
    WriteFile(path, "; mine\n[Window]\nSize=3\n[Scan]\nDeep=1\n");
    settings.SetFlag("Scan", "Deep", false);
    EXPECT_EQ(ReadFile(path), "; mine\n[Window]\nSize=3\n[Scan]\nDeep=0\n");

    // The value it holds already: no write, so a file that cannot be replaced is no error.
    FailingFs failing;
    failing.failRename = true;
    // Deep already holds 0, so nothing is written and the failing rename is never reached.
    EXPECT_NO_THROW(SettingsFile(path, failing).SetFlag("Scan", "Deep", false));
    // A real change needs the rename, so it throws, and the check below shows the file was not
    // touched.
    EXPECT_THROW(SettingsFile(path, failing).SetFlag("Scan", "Deep", true), Error);
    EXPECT_EQ(ReadFile(path), "; mine\n[Window]\nSize=3\n[Scan]\nDeep=0\n") << "left as it was";
}

TEST(SettingsFile, AFileThatCannotBeReadIsNeverOverwritten)
{
    TempDir dir;
    const std::string path = dir.file("Ferret.ini");
    WriteFile(path, "[Scan]\r\nDeep=1\r\n[Keep]\r\nThis=1\r\n");
    // Whatever errno the open fails with, Flag reads false and SetFlag refuses rather than writing
    // a new file over one it could not read.
    for (const int error : {EACCES, EIO, EMFILE}) {
        FailingFs failing;
        failing.denyOpen = "Ferret.ini";
        failing.denyOpenErrno = error;
        const SettingsFile settings(path, failing);
        EXPECT_FALSE(settings.Flag("Scan", "Deep"));
        try {
            settings.SetFlag("Scan", "Deep", false);
            ADD_FAILURE() << "no error for errno " << error;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
        EXPECT_EQ(ReadFile(path), "[Scan]\r\nDeep=1\r\n[Keep]\r\nThis=1\r\n");
    }
}

// What the program keeps of its own accord goes only into a file it can read and trust; any
// other stays byte for byte as it was.
TEST(SettingsFile, KeepWritesOnlyOverAFileItCanTrust)
{
    const struct
    {
        const char* bytes; // nullptr: no file
        const char* after; // nullptr: left as it was
    } cases[] = {
        {nullptr, "[Window]\r\nDrive=/x\r\n"},
        {"", "[Window]\r\nDrive=/x\r\n"},
        {"\xEF\xBB\xBF; mine\n\n[Scan]\nDeep=1\n[Window]\nDrive=/old\n",
         "\xEF\xBB\xBF; mine\n\n[Scan]\nDeep=1\n[Window]\nDrive=/x\n"},
        {"[Scan]\nDeep=1\njunk\n", nullptr},
        {"[Window]\nDrive=/a\n[window]\nDrive=/b\n", nullptr}, // one section, two headers
        {"[Window]\nDrive=/a\nDRIVE=/b\n", nullptr},
        {"Deep=1\n[Window]\n", nullptr},
        {"[Window\nDrive=/a\n", nullptr},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("Ferret.ini");
        if (c.bytes) WriteFile(path, c.bytes);
        // Keep returns true only when it wrote. A junk line, two headers differing only in case,
        // two keys differing only in case, a key before any header or an unclosed header each
        // leave the file untouched.
        const bool kept = SettingsFile(path).Keep("Window", {{"Drive", "/x"}});
        EXPECT_EQ(kept, c.after != nullptr) << (c.bytes ? c.bytes : "(no file)");
        EXPECT_EQ(ReadFile(path), c.after ? c.after : c.bytes) << (c.bytes ? c.bytes : "(no file)");
    }

    // Unreadable, or a write that fails: false, never an exception, and the file as it was.
    TempDir dir;
    const std::string path = dir.file("Ferret.ini");
    WriteFile(path, "[Scan]\r\nDeep=1\r\n");
    FailingFs denied;
    denied.denyOpen = "Ferret.ini";
    EXPECT_FALSE(SettingsFile(path, denied).Keep("Window", {{"Drive", "/x"}}));
    FailingFs full;
    full.writeBudget = 3;
    // A write that fails partway also makes Keep return false, and the file keeps its earlier
    // bytes.
    EXPECT_FALSE(SettingsFile(path, full).Keep("Window", {{"Drive", "/x"}}));
    EXPECT_EQ(ReadFile(path), "[Scan]\r\nDeep=1\r\n");
    // An open that is denied reads as no pairs, while the same file read normally has one.
    EXPECT_EQ(SettingsFile(path, denied).Pairs("Scan").size(), 0u);
    EXPECT_EQ(SettingsFile(path).Pairs("Scan").size(), 1u);
}
