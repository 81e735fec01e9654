#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {
std::string Scan(const std::string& args, int* status)
{
    return RunCommand(std::string("'") + FERRET_SCAN_EXE + "' " + args, status);
}
} // namespace

TEST(FerretScanUrls, PrintsSortedTextsOrFails)
{
    TempDir dir;
    const std::string file = dir.file("page.html");
    WriteFile(file, "<a href=\"http://b.org/x\">b</a> <a href=\"https://A.org/\">a</a>\n"
                    "<a href=\"http://B.ORG/x\">dup</a>");
    int status = -1;
    EXPECT_EQ(Scan("--urls '" + file + "'", &status), "A.org/\nb.org/x\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Scan("--urls '" + file + "' --substring A", &status), "A.org/\n");
    EXPECT_EQ(status, 0);

    const std::string err = Scan("--urls '" + dir.file("missing") + "' 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(dir.file("missing")), std::string::npos) << err;

    EXPECT_NE(Scan("--help", &status).find("--substring"), std::string::npos);
    EXPECT_EQ(status, 0);
    Scan("--bogus 2>/dev/null", &status);
    EXPECT_EQ(status, 2);
}

TEST(FerretScanTree, GroupsDecideWhatIsListed)
{
    TempDir dir;
    const std::string r = dir.file("tree");
    WriteFile(r + "/index.html", "<a href=\"http://example.org/\">x</a>");
    WriteFile(r + "/notes.TXT", "ftp://files.example.net/pub\n");
    WriteFile(r + "/sub/app.bin", "http://example.org/update\n");
    WriteFile(r + "/sub/plain.txt", "no address here\n");
    const std::string templates = dir.file("Templates.dat");
    WriteFile(templates, "[Web pages]\r\nMode=0\r\n*.htm*=Pages\r\n*.txt=0\r\n"
                         "[No binaries]\r\nMode=1\r\n*.bin=0\r\n"
                         "[Broken]\r\nMode=5\r\n*=0\r\n");
    struct Case
    {
        std::string args;
        std::vector<std::string> listed; // in any order; the walk's order is the file system's
        int status;
    };
    const Case cases[] = {
        {"", {"index.html", "notes.TXT"}, 0}, // the first group
        {"--group 'web PAGES'", {"index.html", "notes.TXT"}, 0},
        {"--group 'No binaries'", {"index.html", "notes.TXT"}, 0},
        {"--group 'No binaries' --substring example.org", {"index.html"}, 0},
        {"--group 'No binaries' --substring EXAMPLE", {}, 0},
        {"--group Broken", {}, 0},
        {"--group Missing", {}, 2},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string out =
            Scan(c.args + " --templates '" + templates + "' '" + r + "' 2>/dev/null", &status);
        EXPECT_EQ(status, c.status) << c.args;
        std::vector<std::string> names;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t eol = out.find('\n', at);
            names.push_back(out.substr(at + r.size() + 1, eol - at - r.size() - 1));
            at = eol + 1;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.listed) << c.args;
    }
    int status = -1;
    const std::string err =
        Scan("--group Missing --templates '" + templates + "' '" + r + "' 2>&1", &status);
    EXPECT_NE(err.find("No binaries"), std::string::npos) << "lists the groups there are: " << err;

    // A missing templates file is created with the default group, which reads everything.
    const std::string fresh = dir.file("fresh/Templates.dat");
    WriteFile(dir.file("fresh/keep"), "");
    const std::string all = Scan("--templates '" + fresh + "' '" + r + "/sub'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(all, r + "/sub/app.bin\n");
    EXPECT_EQ(ferret::test::ReadFile(fresh), "[All Files]\r\nMode=0\r\n*=0\r\n");

    Scan("--templates '" + dir.file("no/such/dir/T.dat") + "' '" + r + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 2) << "an unusable templates file";
}

TEST(FerretScanTree, DriveLettersAndMissingRoots)
{
    int status = -1;
    EXPECT_EQ(Scan("--templates /dev/null Z: 2>&1", &status), "");
    EXPECT_EQ(status, 0) << "a letter with no filesystem lists nothing";
    EXPECT_EQ(Scan("--templates /dev/null /no/such/folder 2>&1", &status), "");
    EXPECT_EQ(status, 0);
}
