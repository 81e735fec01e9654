// ferret-scan without --group must read exactly the files that the options dialog accepts when
// it opens: both go through StartupAcceptRule, and this checks it against the dialog itself
// over every state a store can be found in, and once through the scanner's binary.
#include "forms/Options.h"
#include "groups/StartupGroup.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"
#include "widgets/ErrorReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace ferret;
using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// The tree every case is asked about; each file holds a URL, so the scanner lists exactly the
// files it accepts.
const char* const kNames[] = {"index.html", "notes.TXT", "app.bin", "plain", "Sub/page.HTM"};

struct StoreCase
{
    const char* what;
    std::optional<std::string> content; // nullopt: no file
    const char* accepted;               // per name of kNames, '1' when read
    bool unreadable = false;            // opening the store fails (EACCES)
    bool uncreatable = false;           // the store's folder is missing
};

const StoreCase kCases[] = {
    {"missing: created with All Files", std::nullopt, "11111"},
    {"cannot be created", std::nullopt, "11111", false, true},
    {"empty", "", "11111"},
    {"no header line", "; groups\r\njunk\r\n*.txt=0\r\n", "11111"},
    {"unreadable", "[Web]\r\nMode=0\r\n*.htm*=0\r\n", "11111", true},
    {"first group has no lines", "[Bare]\r\n[Web]\r\nMode=0\r\n*.htm*=0\r\n", "00000"},
    {"include without masks", "[Only mode]\r\nMode=0\r\n[All]\r\n*=0\r\n", "00000"},
    {"exclude without masks", "[Everything]\r\nMode=1\r\n[Web]\r\n*.htm*=0\r\n", "11111"},
    {"mode neither include nor exclude", "[Odd]\r\nMode=7\r\n*=0\r\n", "00000"},
    {"include with masks", "[Web]\r\nMode=0\r\n*.htm*=Pages\r\n*.txt=0\r\n[X]\r\nMode=1\r\n",
     "11001"},
    {"exclude with masks", "[No binaries]\r\nmode=1\r\n*.bin=0\r\n", "11011"},
    {"mode not a number reads as include", "[Odd text]\r\nMode=one\r\n*.bin=0\r\n", "00100"},
    {"sections of one name read as one", "[Web]\r\n*.txt=0\r\n[X]\r\nMode=0\r\n[WEB]\r\nMode=1\r\n",
     "10111"},
};

// A fresh store in the state of `c`; returns its path.
std::string MakeStore(const TempDir& dir, const StoreCase& c)
{
    if (c.uncreatable) return dir.file("missing-folder/Templates.dat");
    const std::string path = dir.file("Templates.dat");
    std::remove(path.c_str());
    if (c.content) WriteFile(path, *c.content);
    return path;
}

class StartupAccept : public ::testing::Test
{
protected:
    TempDir tree;
    std::vector<QString> errors;
    void SetUp() override
    {
        SetErrorReportHook([this](const QString& text) { errors.push_back(text); });
        for (const char* name : kNames) WriteFile(tree.file(name), "see http://example.org/\n");
    }
    void TearDown() override { SetErrorReportHook({}); }
};

TEST_F(StartupAccept, ScannerRuleMatchesTheDialogForEveryStoreState)
{
    for (const StoreCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ferret::test::FailingFs fs;
        if (c.unreadable) fs.denyOpen = "Templates.dat";

        std::string dialogSays, ruleSays;
        {
            TempDir dir;
            errors.clear();
            TFormOptions dialog{GroupStore(MakeStore(dir, c), fs)};
            EXPECT_EQ(errors.size(), c.uncreatable ? 1u : 0u);
            for (const char* name : kNames)
                dialogSays += dialog.IsFileAccepted(tree.file(name)) ? '1' : '0';
        }
        {
            TempDir dir;
            const GroupStore store(MakeStore(dir, c), fs);
            if (c.uncreatable) {
                // Both report the failure, the dialog through the error report (it then shows
                // Exclude without masks, so accepts every file, as its row says).
                try {
                    (void)StartupAcceptRule(store);
                    ADD_FAILURE() << "no error for a store that cannot be created";
                } catch (const Error& e) {
                    EXPECT_EQ(std::string(e.what()), "Cannot create file " + store.path());
                }
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0].toStdString().rfind("Cannot create file ", 0), 0u)
                    << errors[0].toStdString();
            } else {
                const AcceptRule rule = StartupAcceptRule(store);
                for (const char* name : kNames)
                    ruleSays += rule.IsFileAccepted(tree.file(name)) ? '1' : '0';
            }
        }
        EXPECT_EQ(dialogSays, c.accepted);
        if (!c.uncreatable) {
            EXPECT_EQ(ruleSays, dialogSays);
        }
    }
}

// The scanner's binary walks with that rule: it lists exactly the accepted files. Stores that
// cannot be read or created are left to the scanner's own tests.
TEST_F(StartupAccept, ScannerListsWhatTheDialogAccepts)
{
    for (const StoreCase& c : kCases) {
        if (c.unreadable || c.uncreatable) continue;
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string store = MakeStore(dir, c);
        int status = -1;
        const std::string out = RunCommand(std::string("'") + FERRET_SCAN_EXE + "' --templates '" +
                                               store + "' '" + tree.path() + "'",
                                           &status);
        EXPECT_EQ(status, 0);
        std::vector<std::string> listed, expected;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t eol = out.find('\n', at);
            listed.push_back(out.substr(at, eol - at));
            at = eol + 1;
        }
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            if (c.accepted[i] == '1') expected.push_back(tree.file(kNames[i]));
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
    }
}

} // namespace
