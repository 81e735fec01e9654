// Writing an export over a file that is there already: the old file stays whole until the new
// one is complete, whatever stops the writing.
#include "results/Export.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::ErrorOf;
using ferret::test::FailingFs;
using ferret::test::FilesIn;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

const std::vector<std::string> kPaths = {"/a/one.txt", "/b/two.txt", "/c/three.txt"};

std::vector<SchemedUrl> UrlsOfPath(const std::string& path)
{
    return {{"example.org" + path, "https"}, {"example.net" + path, ""}};
}

// The export's bytes: the text form or the HTML page.
std::string Expected(bool html)
{
    if (!html) return TextExport(kPaths);
    std::string page;
    WriteHtmlExport(kPaths, UrlsOfPath, [&page](std::string_view piece) {
        page.append(piece);
        return true;
    });
    return page;
}

void Save(bool html, const std::string& file, FileAccess& fs)
{
    if (html)
        SaveHtmlExport(file, kPaths, UrlsOfPath, fs);
    else
        SaveTextExport(file, kPaths, fs);
}

} // namespace

// A disk that fills after K bytes, a flush or a rename that fails: the old file keeps every
// byte (a missing one stays missing), and no temporary file is left beside it.
TEST(ExportFile, AFailedExportLeavesTheOldFileWhole)
{
    const std::string old(4800, 'o');
    for (const bool html : {false, true}) {
        const std::int64_t size = std::int64_t(Expected(html).size());
        struct Case
        {
            std::string what;
            std::function<void(FailingFs&)> arrange;
        };
        const Case cases[] = {
            {"no room at all", [](FailingFs& fs) { fs.writeBudget = 0; }},
            {"room for one byte", [](FailingFs& fs) { fs.writeBudget = 1; }},
            {"room for half", [size](FailingFs& fs) { fs.writeBudget = size / 2; }},
            {"one byte short", [size](FailingFs& fs) { fs.writeBudget = size - 1; }},
            {"flush fails", [](FailingFs& fs) { fs.failFsync = true; }},
            {"rename fails", [](FailingFs& fs) { fs.failRename = true; }},
        };
        for (const Case& c : cases) {
            for (const bool existed : {true, false}) {
                const std::string what = c.what + (html ? ", html" : ", text") +
                                         (existed ? ", over a file" : ", a new file");
                TempDir dir;
                const std::string out = dir.file("list.htm");
                if (existed) WriteFile(out, old);
                FailingFs fs;
                c.arrange(fs);
                EXPECT_EQ(ErrorOf([&] { Save(html, out, fs); }), "Stream write error") << what;
                if (existed)
                    EXPECT_EQ(ReadFile(out), old) << what;
                else
                    EXPECT_FALSE(std::filesystem::exists(out)) << what;
                EXPECT_EQ(FilesIn(dir.path()), existed ? 1 : 0) << what << ": a file was left";
            }
        }
        // With room enough the new bytes replace the old ones, and nothing else stays.
        TempDir dir;
        const std::string out = dir.file("list.htm");
        WriteFile(out, old);
        FailingFs fs;
        fs.writeBudget = size;
        Save(html, out, fs);
        EXPECT_EQ(ReadFile(out), Expected(html));
        EXPECT_EQ(FilesIn(dir.path()), 1);
    }
}

// An export ended by its caller (Stop in the window) before its last piece writes nothing: the
// old file stays whole, no temporary file is left, and no error is raised. One that is let go on
// replaces the file.
TEST(ExportFile, AnEndedExportLeavesTheOldFileWhole)
{
    const std::string old(4800, 'o');
    const std::string page = Expected(true);
    int pieces = 0;
    WriteHtmlExport(kPaths, UrlsOfPath, [&pieces](std::string_view) { return ++pieces > 0; });
    for (const int allowed : {0, 1, pieces / 2, pieces - 1, pieces}) {
        TempDir dir;
        const std::string out = dir.file("list.htm");
        WriteFile(out, old);
        int asked = 0;
        bool done = false;
        EXPECT_EQ(ErrorOf([&] {
                      done = SaveHtmlExport(
                          out, kPaths, UrlsOfPath, [&] { return asked++ < allowed; }, RealFs());
                  }),
                  "(none)")
            << allowed;
        EXPECT_EQ(done, allowed == pieces) << allowed;
        EXPECT_EQ(ReadFile(out), allowed == pieces ? page : old) << allowed;
        EXPECT_EQ(FilesIn(dir.path()), 1) << allowed << ": a file was left";
    }
}

// The replaced file keeps its permission bits, a link stays a link, a device is written as it
// is, and a file that may not be written, or a folder that is missing, gets nothing.
TEST(ExportFile, WhereTheExportGoes)
{
    TempDir dir;
    const std::string page = Expected(true);
    const auto mode = [](const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };

    const std::string kept = dir.file("private.htm");
    WriteFile(kept, "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    Save(true, kept, RealFs());
    EXPECT_EQ(ReadFile(kept), page);
    EXPECT_EQ(mode(kept), 0640u);

    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::string fresh = dir.file("new.htm");
    Save(true, fresh, RealFs());
    EXPECT_EQ(mode(fresh), 0666u & ~mask) << "as a file created in place";

    const std::string real = dir.file("real/page.htm"), link = dir.file("link.htm");
    WriteFile(real, "old");
    ASSERT_EQ(::symlink("real/page.htm", link.c_str()), 0);
    Save(true, link, RealFs());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), page);
    EXPECT_EQ(FilesIn(dir.file("real")), 1);

    // A folder that takes no new file but holds a file that may be written: written in place.
    const std::string inPlace = dir.file("in-place.htm");
    WriteFile(inPlace, "old");
    FailingFs noNewFiles;
    noNewFiles.denyOpen = ".in-place.htm.tmp";
    Save(true, inPlace, noNewFiles);
    EXPECT_EQ(ReadFile(inPlace), page);

    Save(false, "/dev/null", RealFs());
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        EXPECT_NE(entry.path().filename().string().rfind(".null.tmp", 0), 0u) << entry.path();

    const std::string readOnly = dir.file("read-only.htm");
    WriteFile(readOnly, "old");
    FailingFs denied;
    denied.readOnlyFiles = true;
    EXPECT_EQ(ErrorOf([&] { Save(true, readOnly, denied); }), "Cannot create file " + readOnly);
    EXPECT_EQ(ReadFile(readOnly), "old");

    const std::string nowhere = dir.file("no/such/folder/list.txt");
    EXPECT_EQ(ErrorOf([&] { Save(false, nowhere, RealFs()); }), "Cannot create file " + nowhere);
}

// An export killed half way (SIGKILL, as a crash or an impatient user would) leaves the old file
// whole; its half-written temporary file is hidden, named apart from the target, and removed by
// the next export to the same file.
TEST(ExportFile, AKilledExportLeavesTheOldFile)
{
    TempDir dir;
    const std::string out = dir.file("page.htm");
    const std::string old(4800, 'o');
    WriteFile(out, old);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::execl(FERRET_WRITE_PROBE_EXE, FERRET_WRITE_PROBE_EXE, out.c_str(), "export", nullptr);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string said;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') said += c;
    ::close(pipeFds[0]);
    ASSERT_EQ(said, "writing");
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);

    EXPECT_EQ(ReadFile(out), old);
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path() != out) leftovers.push_back(entry.path().filename().string());
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers[0].rfind(".page.htm.tmp" + std::to_string(writer) + "-", 0), 0u)
        << leftovers[0];
    EXPECT_EQ(ReadFile(dir.file(leftovers[0])).rfind("<html>", 0), 0u) << "the half page";

    Save(true, out, RealFs());
    EXPECT_EQ(ReadFile(out), Expected(true));
    EXPECT_EQ(FilesIn(dir.path()), 1);
}
