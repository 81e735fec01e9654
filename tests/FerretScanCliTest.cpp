#include "tests/TestUtil.h"

#include <gtest/gtest.h>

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
