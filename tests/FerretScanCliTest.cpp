/*
 * Runs the built ferret-scan program as a child process and checks its exit status, stdout and
 * stderr for URL listing, tree walks filtered by template groups, permission and drive errors,
 * control-byte escaping, NUL-ended output, thread counts, descriptor limits and argument parsing.
 * Most tests build a tree in a TempDir, write a Templates.dat of CRLF-ended sections, and run the
 * scanner through a shell with RunCommand, wrapping paths in single quotes. RunScanner instead
 * forks and execs the exact words, so no shell touches odd bytes. ScannerForNobody gives a copy
 * that runs unprivileged, so mode-0 files stay unreadable even when the tests run as root.
 */
#include "base/ControlBytes.h"
#include "scan/Drives.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {
// Only the executable path is quoted here; args are appended raw, so callers quote their own paths
// and may add redirections such as 2>&1.
std::string Scan(const std::string& args, int* status)
{
    return RunCommand(std::string("'") + FERRET_SCAN_EXE + "' " + args, status);
}
} // namespace

TEST(FerretScanUrls, PrintsSortedTextsOrFails)
{
    TempDir dir;
    const std::string file = dir.file("page.html");
    // The first and third links differ only in host case, and the expected output has b.org/x
    // once, with schemes dropped and the texts sorted.
    WriteFile(file, "<a href=\"http://b.org/x\">b</a> <a href=\"https://A.org/\">a</a>\n"
                    "<a href=\"http://B.ORG/x\">dup</a>");
    int status = -1;
    EXPECT_EQ(Scan("--urls '" + file + "'", &status), "A.org/\nb.org/x\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Scan("--urls '" + file + "' --substring A", &status), "A.org/\n");
    EXPECT_EQ(status, 0);

    // A missing --urls input exits 1, and its path appears in the merged stderr.
    const std::string err = Scan("--urls '" + dir.file("missing") + "' 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(dir.file("missing")), std::string::npos) << err;

    EXPECT_NE(Scan("--help", &status).find("--substring"), std::string::npos);
    EXPECT_EQ(status, 0);
    // stderr is thrown away because only the status 2 of an unknown option is checked.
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
    // 'Web pages' (Mode=0) lists *.htm* and *.txt, and *.txt matches notes.TXT, so patterns ignore
    // case here. 'No binaries' (Mode=1) keeps everything except *.bin. 'Broken' has a Mode value
    // the cases expect to list nothing while still exiting 0.
    WriteFile(templates, "[Web pages]\r\nMode=0\r\n*.htm*=Pages\r\n*.txt=0\r\n"
                         "[No binaries]\r\nMode=1\r\n*.bin=0\r\n"
                         "[Broken]\r\nMode=5\r\n*=0\r\n");
    struct Case
    {
        std::string args;
        std::vector<std::string> listed; // in any order; the walk's order is the file system's
        int status;
    };
    // sub/plain.txt never appears: a file is listed only when it holds a URL text that passes any
    // --substring. The EXPECT case shows that the substring match is case-sensitive.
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
        // Each line is r + "/" + relative path + "\n", so dropping r.size()+1 bytes turns r +
        // "/sub/app.bin\n" into sub/app.bin.
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t eol = out.find('\n', at);
            names.push_back(out.substr(at + r.size() + 1, eol - at - r.size() - 1));
            at = eol + 1;
        }
        // Sorted so the file system's walk order does not matter; expected lists are written in
        // byte order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.listed) << c.args;
    }
    int status = -1;
    const std::string err =
        Scan("--group Missing --templates '" + templates + "' '" + r + "' 2>&1", &status);
    // A missing group is an error whose message names the groups the file does have.
    EXPECT_NE(err.find("No binaries"), std::string::npos) << "lists the groups there are: " << err;

    // A missing templates file is created with the default group, which reads everything.
    const std::string fresh = dir.file("fresh/Templates.dat");
    // Creates the fresh folder, so only the templates file itself is missing; in the no/such/dir
    // case below even its folder is absent and the run fails.
    WriteFile(dir.file("fresh/keep"), "");
    const std::string all = Scan("--templates '" + fresh + "' '" + r + "/sub'", &status);
    EXPECT_EQ(status, 0);
    // Only app.bin is listed, because plain.txt holds no URL.
    EXPECT_EQ(all, r + "/sub/app.bin\n");
    // The created default is one group whose single pattern takes every file.
    EXPECT_EQ(ferret::test::ReadFile(fresh), "[All Files]\r\nMode=0\r\n*=0\r\n");

    Scan("--templates '" + dir.file("no/such/dir/T.dat") + "' '" + r + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 2) << "an unusable templates file";
}

TEST(FerretScanTree, DriveLettersAndMissingRoots)
{
    int status = -1;
    // Both runs must leave stdout empty and exit 2; stderr is discarded.
    EXPECT_EQ(Scan("--templates /dev/null Z: 2>/dev/null", &status), "");
    EXPECT_EQ(status, 2) << "a letter with no filesystem lists nothing and is an error";
    EXPECT_EQ(Scan("--templates /dev/null /no/such/folder 2>/dev/null", &status), "");
    EXPECT_EQ(status, 2);
}

namespace {

// A copy of the scanner that nobody may run, in `dir` (opened to everyone), and the start of a
// command that runs it; as nobody when the tests run as root, so that permissions bite.
// Empty when that cannot be done.
std::string ScannerForNobody(const TempDir& dir)
{
    ::chmod(dir.path().c_str(), 0755);
    // The copy lives inside dir, which was opened to everyone above, so nobody can reach and run
    // it.
    const std::string scanner = dir.file("ferret-scan");
    std::filesystem::copy_file(FERRET_SCAN_EXE, scanner);
    ::chmod(scanner.c_str(), 0755);
    // Not root: permissions already apply to the current user, so the copy runs as is.
    if (::geteuid() != 0) return "'" + scanner + "'";
    // Returning empty makes the calling tests skip.
    if (::system("command -v setpriv >/dev/null") != 0) return {};
    // setpriv switches real and effective user and group to nobody/nogroup and clears
    // supplementary groups before running the copy.
    return "setpriv --reuid=nobody --regid=nogroup --clear-groups '" + scanner + "'";
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again; "@T.dat" with "@"→"/tmp/x/" gives "/tmp/x/T.dat".
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(FerretScanRefuses, UnusableInputNamesThePathAndTheReason)
{
    TempDir dir;
    const std::string scanner = ScannerForNobody(dir);
    if (scanner.empty()) GTEST_SKIP() << "setpriv is missing";
    const std::string d = dir.path() + "/";
    WriteFile(d + "T.dat", "[All]\r\nMode=0\r\n*=0\r\n");
    WriteFile(d + "locked.dat", "[All]\r\nMode=0\r\n*=0\r\n");
    WriteFile(d + "tree/a.txt", "http://example.org/\n");
    WriteFile(d + "secret.txt", "http://example.org/\n");
    ::mkdir((d + "folder.dat").c_str(), 0755);
    ::mkdir((d + "closed").c_str(), 0);
    // A FIFO as templates file must be refused by type; opening it for reading would block, hence
    // the timeout in check.
    ASSERT_EQ(::mkfifo((d + "fifo.dat").c_str(), 0644), 0);
    // These must be reachable by nobody; the three given mode 0 next must not.
    for (const char* f : {"T.dat", "tree", "tree/a.txt"}) ::chmod((d + f).c_str(), 0755);
    for (const char* f : {"locked.dat", "secret.txt", "closed"}) ::chmod((d + f).c_str(), 0);

    // A drive letter past the last filesystem, if there is one.
    const std::size_t drives = ferret::DriveMountPoints().size();
    const std::string noDrive =
        drives < 24 ? std::string(1, static_cast<char>('C' + drives)) + ":" : std::string();

    struct Case
    {
        std::string args; // "@" stands for the test's folder and its "/"
        int status;
        std::string message; // a part of stderr; "@" as in args
    };
    // Templates and ROOT problems exit 2. --urls on an unreadable or missing file exits 1, and
    // only the path and reason are pinned there. --urls on a folder exits 2.
    const Case cases[] = {
        {"--templates @T.dat @tree", 0, ""},
        {"--templates @fifo.dat @tree", 2, "ferret-scan: @fifo.dat: is a FIFO"},
        {"--templates @folder.dat @tree", 2, "ferret-scan: @folder.dat: is a folder"},
        {"--templates @locked.dat @tree", 2, "ferret-scan: @locked.dat: Permission denied"},
        {"--templates /dev/null @tree", 2, "ferret-scan: /dev/null: not a regular file"},
        {"--templates @T.dat @missing", 2, "ferret-scan: @missing: No such file or directory"},
        {"--templates @T.dat @tree/a.txt", 2, "ferret-scan: @tree/a.txt: not a folder"},
        {"--templates @T.dat ''", 2, "ferret-scan: empty ROOT"},
        {"--templates @T.dat @closed", 2, "ferret-scan: @closed: Permission denied"},
        {"--urls @tree", 2, "ferret-scan: @tree: is a folder"},
        {"--urls @secret.txt", 1, "@secret.txt: Permission denied"},
        {"--urls @missing", 1, "@missing: No such file or directory"},
    };
    auto check = [&](const std::string& args, int expectedStatus, const std::string& message) {
        int status = -1;
        // stderr only; a FIFO opened as a file would hang, so the run is bounded.
        const std::string err =
            RunCommand("timeout 20 " + scanner + " " + args + " 2>&1 >/dev/null", &status);
        EXPECT_EQ(status, expectedStatus) << args << "\n" << err;
        if (message.empty())
            EXPECT_EQ(err, "") << args;
        else
            EXPECT_NE(err.find(message + "\n"), std::string::npos) << args << "\n" << err;
        // A failure must be exactly one stderr line and a success none, so no message spills onto
        // a second line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), message.empty() ? 0 : 1) << err;
    };
    for (const Case& c : cases)
        check(Replace(c.args, "@", d), c.status, Replace(c.message, "@", d));
    if (!noDrive.empty())
        check("--templates " + d + "T.dat " + noDrive, 2,
              "ferret-scan: " + noDrive + " no filesystem behind this drive letter");
}

TEST(FerretScanOutput, ControlBytesEscapedAsTable)
{
    const struct
    {
        // Printable ASCII, space, ~ and bytes from 0x80 up pass unchanged; \n \t \r \a \b \v \f
        // become C escapes; other bytes below 0x20 and 0x7f become \xHH; a backslash is doubled,
        // so escaped text stays unambiguous.
        std::string bytes, shown;
    } cases[] = {
        {"/plain/path name.txt", "/plain/path name.txt"},
        {"x\n/etc/shadow", "x\\n/etc/shadow"},
        {"a\tb\rc", "a\\tb\\rc"},
        {"\a\b\v\f", "\\a\\b\\v\\f"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"back\\slash\\n", "back\\\\slash\\\\n"}, // a backslash and an n stay two characters
        {"caf\xc3\xa9 \xff~", "caf\xc3\xa9 \xff~"},
        {"", ""},
    };
    // The message streams the expected text, which is already escaped, so a failure prints no raw
    // control bytes.
    for (const auto& c : cases) EXPECT_EQ(ferret::EscapeControlBytes(c.bytes), c.shown) << c.shown;
}

// A folder named "x\n" holding etc/shadow: as lines, its path reads like two; -0 keeps it one.
TEST(FerretScanOutput, NulEndsEachPathAndUrlText)
{
    TempDir dir;
    const std::string r = dir.file("tree");
    // WriteFile creates a folder whose name is "x" followed by a newline.
    WriteFile(r + "/x\n/etc/shadow", "http://b.org/\nhttp://a.org/\n");
    // This templates file is never written, so the default all-files group is what reads the tree.
    const std::string templates = dir.file("Templates.dat");
    int status = -1;
    // -0 ends each path with a NUL in place of the newline, so the newline inside the path stays
    // part of one record.
    EXPECT_EQ(Scan("-0 --templates '" + templates + "' '" + r + "'", &status),
              r + "/x\n/etc/shadow" + std::string(1, '\0'));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Scan("--templates '" + templates + "' '" + r + "'", &status), r + "/x\n/etc/shadow\n")
        << "to a pipe without -0 the bytes stay as they are";
    // --urls output is sorted and NUL-ended too: 6 + 1 + 6 + 1 = 14 bytes.
    EXPECT_EQ(Scan("--null --urls '" + r + "/x\n/etc/shadow'", &status),
              std::string("a.org/\0b.org/\0", 14));
    EXPECT_EQ(status, 0);
}

TEST(FerretScanOutput, TerminalAndMessagesSeeControlBytesEscaped)
{
    TempDir dir;
    const std::string scanner = ScannerForNobody(dir);
    if (scanner.empty()) GTEST_SKIP() << "setpriv is missing";
    const std::string r = dir.file("tree");
    WriteFile(r + "/x\n/etc/shadow", "http://example.org/\n");
    WriteFile(r + "/bad\x1b[2J\n.txt", "http://example.org/\n");
    const std::string templates = dir.file("Templates.dat");
    WriteFile(templates, "[All]\r\nMode=0\r\n*=0\r\n");
    // The folders along the newline path and the templates are opened to nobody; the other file
    // gets mode 0 so its read fails.
    for (const std::string& f : {r, r + "/x\n", r + "/x\n/etc", r + "/x\n/etc/shadow", templates})
        ::chmod(f.c_str(), 0755);
    ::chmod((r + "/bad\x1b[2J\n.txt").c_str(), 0);

    // stderr to the pipe, stdout away: the "cannot read:" line is escaped, and the only line.
    int status = -1;
    const std::string err = RunCommand(
        scanner + " --templates '" + templates + "' '" + r + "' 2>&1 >/dev/null", &status);
    // An unreadable file inside the tree is reported but still exits 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "cannot read: " + r + "/bad\\x1b[2J\\n.txt\n");

    // stdout on a terminal: the paths printed are escaped too (the terminal ends lines in CR LF).
    if (::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "script is missing";
    // script runs the command with stdout on a pseudo-terminal and copies what it shows to its own
    // stdout; its log goes to /dev/null. Double quotes wrap the command so the single-quoted paths
    // inside survive.
    const std::string shown = RunCommand("script -qec \"" + scanner + " --templates '" + templates +
                                         "' '" + r + "' 2>/dev/null\" /dev/null </dev/null");
    EXPECT_NE(shown.find(r + "/x\\n/etc/shadow\r\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(r + "/bad\\x1b[2J\\n.txt\r\n"), std::string::npos) << shown;
    // No raw escape byte reaches the terminal at all.
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

// Reading on several threads changes nothing of the output: the same lines in the same order,
// unreadable files, a link cycle and deep folders included.
TEST(FerretScanJobs, AnyNumberOfJobsGivesTheSameOutput)
{
    TempDir dir;
    const std::string r = dir.file("tree");
    // i % 7 spreads files over depths 0 to 6; files with i % 3 nonzero hold a URL numbered i, the
    // rest none.
    for (int i = 0; i < 300; ++i) {
        std::string folder = r;
        for (int d = 0; d < i % 7; ++d) folder += "/level" + std::to_string(d);
        WriteFile(folder + "/f" + std::to_string(i) + ".txt",
                  i % 3 ? "see http://example.org/" + std::to_string(i) + "\n" : "no address\n");
    }
    // 3 << 20 puts 3 MiB of filler before the URL, so the text lies far into the file.
    WriteFile(r + "/big.bin", std::string(3 << 20, 'x') + "ftp://late.example/\n");
    WriteFile(r + "/secret/locked.txt", "http://hidden.example/\n");
    ::chmod((r + "/secret/locked.txt").c_str(), 0);
    ::symlink("nowhere", (r + "/broken.htm").c_str());
    ::symlink("..", (r + "/level0/up").c_str()); // a cycle back to the root
    std::string dirs = r;
    for (int d = 0; d < 70; ++d) { // deeper than the walk goes
        dirs += "/d";
        WriteFile(dirs + "/deep.txt", "http://deep.example/\n");
    }
    const std::string templates = dir.file("Templates.dat");
    WriteFile(templates, "[All Files]\r\nMode=0\r\n*=0\r\n");
    const std::string scanner = ScannerForNobody(dir);
    if (scanner.empty()) GTEST_SKIP() << "setpriv is missing";
    // The recursive chmod opens everything to nobody, including the locked file, so that file is
    // closed again afterwards.
    ASSERT_EQ(
        ::system(("chmod -R a+rX '" + dir.path() + "' && chmod 0 '" + r + "/secret/locked.txt'")
                     .c_str()),
        0);

    // "example.org/1" keeps only files numbered 1, 10–19, 100–199 and so on; big.bin's ftp text
    // never matches, so it is listed only with the empty substring.
    for (const std::string substring : {"", "example.org/1"}) {
        std::string reference;
        for (const std::string jobs : {"1", "2", "4", "16"}) {
            int status = -1;
            const std::string out =
                RunCommand(scanner + " --templates '" + templates + "' --jobs " + jobs +
                               " --substring '" + substring + "' '" + r + "' 2>&1 | cat",
                           &status);
            EXPECT_EQ(status, 0);
            // "1" comes first in the list, so the single-threaded output is the reference the
            // others must match.
            if (jobs == "1") reference = out;
            EXPECT_EQ(out, reference) << "--jobs " << jobs << ", substring " << substring;
        }
        EXPECT_NE(reference.find("cannot read: " + r + "/secret/locked.txt"), std::string::npos);
        EXPECT_EQ(reference.find(r + "/big.bin\n") != std::string::npos, substring.empty());
    }
    int status = -1;
    EXPECT_NE(Scan("--jobs 0 '" + r + "' 2>&1", &status).find("--jobs"), std::string::npos);
    EXPECT_EQ(status, 2);
}

// With few descriptors to spare, files in flight never crowd out the files still to open; output
// that cannot be written is a failure; an unknown option is echoed with its control bytes escaped.
TEST(FerretScanJobs, FewDescriptorsAFullDiskAndOddOptions)
{
    TempDir dir;
    const std::string r = dir.file("tree");
    // 60 files of 300 KiB keep reads in flight long enough to hold descriptors while more files
    // wait.
    for (int i = 0; i < 60; ++i)
        WriteFile(r + "/f" + std::to_string(i) + ".bin",
                  std::string(300 * 1024, 'x') + "http://example.org/" + std::to_string(i) + "\n");
    const std::string templates = dir.file("Templates.dat");
    WriteFile(templates, "[All Files]\r\nMode=0\r\n*=0\r\n");
    const std::string scan = std::string("'") + FERRET_SCAN_EXE + "' --templates '" + templates +
                             "' --jobs 8 '" + r + "'";
    int status = -1;
    // With 48 descriptors and 8 jobs, every file must still be read: no "cannot read" line and
    // exactly one line per file.
    const std::string out = RunCommand("ulimit -n 48 && " + scan + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.find("cannot read"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 60);

    // /dev/full makes every write fail, which must exit 1 rather than 0.
    RunCommand(scan + " >/dev/full 2>/dev/null", &status);
    EXPECT_EQ(status, 1) << "a full disk is no success";

    // printf turns \033 into the byte the message shows as \x1b, and the double quotes keep the
    // result one word.
    const std::string message = Scan("\"$(printf -- '--\\033[31mX')\" 2>&1", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(message.find("unknown option: --\\x1b[31mX"), std::string::npos) << message;
}

// With too few descriptors for a deep tree, the folders left unwalked are named and the exit
// status says the scan is incomplete; with enough, the same tree is walked whole.
TEST(FerretScanTree, FoldersSkippedForWantOfDescriptorsAreReported)
{
    TempDir dir;
    std::string folder = dir.file("tree");
    // 40 nested levels d0..d39, each holding one f.txt with a URL, so a complete walk prints 40
    // lines.
    for (int d = 0; d < 40; ++d) {
        folder += "/d" + std::to_string(d);
        WriteFile(folder + "/f.txt", "http://example.org/\n");
    }
    const std::string templates = dir.file("Templates.dat");
    WriteFile(templates, "[All Files]\r\nMode=0\r\n*=0\r\n");
    const std::string scan = std::string("'") + FERRET_SCAN_EXE + "' --templates '" + templates +
                             "' --jobs 1 '" + dir.file("tree") + "'";
    int status = -1;
    std::string out = RunCommand(scan + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 40);

    // With 24 descriptors the 40 levels cannot all be walked: exit 1 and a "cannot list:" line
    // naming a folder under d0/.
    out = RunCommand("ulimit -n 24 && " + scan + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("cannot list: " + dir.file("tree") + "/d0/"), std::string::npos) << out;
}

namespace {

struct ScanRun
{
    int status = -1;
    std::string out, err;
};

// Runs ferret-scan in `cwd` with exactly the words `args` (no shell in between), stdout and
// stderr caught apart.
ScanRun RunScanner(const std::vector<std::string>& args, const std::string& cwd)
{
    // A separate TempDir holds the capture files, so they never land in the tree being scanned.
    TempDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    std::vector<std::string> words{FERRET_SCAN_EXE};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of words, so words must stay alive and unchanged until execv.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // O_CLOEXEC keeps these descriptors out of the scanner; dup2 clears the flag on its copies, so
    // only fds 1 and 2 survive the exec.
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ScanRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // 126 marks a failed chdir or redirect and 127 a failed exec; _exit keeps the child from
        // running test code after fork.
        if (::chdir(cwd.c_str()) != 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) _exit(126);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    int status = 0;
    // status stays -1 if fork or waitpid fails or the child is killed by a signal.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    // Read only after the child has exited, so both files are complete.
    run.out = ferret::test::ReadFile(outPath);
    run.err = ferret::test::ReadFile(errPath);
    return run;
}

} // namespace

// The words of the command line as getopt_long reads them: "--opt=value" and "--opt value", "--"
// before a ROOT that begins with "-", options after ROOT, bytes that are not UTF-8 kept as they
// are, and each usage error told in one line with where to find help.
TEST(FerretScanArguments, WordsAsTable)
{
    TempDir dir;
    const std::string d = dir.path() + "/";
    // A group name with a byte that is not UTF-8 on its own must still be matched as given.
    WriteFile(d + "T.dat", "[All Files]\r\nMode=0\r\n*=0\r\n[Web pages]\r\nMode=0\r\n*.htm=0\r\n"
                           "[Caf\xe9]\r\nMode=0\r\n*.txt=0\r\n");
    // "-tree" is a ROOT that looks like an option; it can only be passed after "--".
    for (const std::string root : {"tree", "-tree"}) {
        WriteFile(d + root + "/page.htm", "http://a.org/-x\n");
        WriteFile(d + root + "/note.txt", "http://b.org/\n");
    }
    WriteFile(d + "tr\xff/\xfe.txt", "http://c.org/\n");
    WriteFile(d + "list.txt", "http://b.org/\nhttp://a.org/\n");

    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string out;     // the whole of stdout
        std::string problem; // a usage error's first line after "ferret-scan: "; "" for none
    };
    const std::string web = "--group=Web pages";
    // Long options may be cut to a unique prefix (--templ, --gr), and group names match regardless
    // of case. A value starting with "-" is taken as a value. "-tree" without "--" reads as short
    // options, failing at -t. "--t=x" is ambiguous between --templates and --text. A lone "-"
    // counts as a second ROOT.
    const Case cases[] = {
        {{"--templates=T.dat", web, "tree"}, 0, "tree/page.htm\n", ""},
        {{"--templates", "T.dat", "--group", "Web pages", "tree"}, 0, "tree/page.htm\n", ""},
        {{"tree", "--templates=T.dat", web}, 0, "tree/page.htm\n", ""}, // options after ROOT
        {{"--templ=T.dat", "--gr", "web pages", "tree"}, 0, "tree/page.htm\n", ""},
        {{"--templates=T.dat", web, "--", "-tree"}, 0, "-tree/page.htm\n", ""},
        {{"--templates=T.dat", web, "--substring", "-x", "tree"}, 0, "tree/page.htm\n", ""},
        {{"--templates=T.dat", web, "--substring=-y", "tree"}, 0, "", ""},
        {{"--templates=T.dat", "--group=Caf\xe9", "tr\xff"}, 0, "tr\xff/\xfe.txt\n", ""},
        {{"--null", "--urls=list.txt"}, 0, std::string("a.org/\0b.org/\0", 14), ""},
        {{"--urls", "list.txt", "-0"}, 0, std::string("a.org/\0b.org/\0", 14), ""},
        {{"--templates=T.dat", web, "-tree"}, 2, "", "unknown option: -t"},
        {{"--templates=T.dat", web, "--", "tree", "--deep"}, 2, "", "only one ROOT"},
        {{"tree", "-"}, 2, "", "only one ROOT"},
        {{"--bogus", "tree"}, 2, "", "unknown option: --bogus"},
        {{"--bogus=1", "tree"}, 2, "", "unknown option: --bogus=1"},
        {{"--\xff\x1b", "tree"}, 2, "", "unknown option: --\xff\\x1b"},
        {{"--t=x", "tree"}, 2, "", "ambiguous option: --t=x (--templates --text)"},
        {{"tree", "--group"}, 2, "", "--group needs a value"},
        {{"--jobs"}, 2, "", "--jobs needs a value"},
        {{"--jobs=0", "tree"}, 2, "", "--jobs needs a number from 1 to 256"},
        {{"--jobs", "2x", "tree"}, 2, "", "--jobs needs a number from 1 to 256"},
        {{"--deep=yes", "tree"}, 2, "", "--deep takes no value"},
        {{"--null=1", "tree"}, 2, "", "--null takes no value"},
        {{"--urls=list.txt", "tree"}, 2, "", "--urls takes no ROOT"},
        {{"--templates=T.dat"}, 2, "", "no ROOT given"},
        {{}, 2, "", "no ROOT given"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Arguments are shown escaped and bracketed, so failure messages print no raw bytes and
        // empty words stay visible.
        for (const std::string& a : c.args) shown += " [" + ferret::EscapeControlBytes(a) + "]";
        const ScanRun run = RunScanner(c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << shown;
        // A usage error is exactly two stderr lines: the problem and the pointer to --help.
        EXPECT_EQ(run.err, c.problem.empty()
                               ? std::string()
                               : "ferret-scan: " + c.problem + "\nTry 'ferret-scan --help'.\n")
            << shown;
    }
}

// --help and --version answer on stdout and stop there, whatever follows; --version names the
// licence.
TEST(FerretScanArguments, HelpAndVersion)
{
    TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h", "--bogus"}, {"--he"}, {"-0h"}}) {
        const ScanRun run = RunScanner(args, dir.path());
        EXPECT_EQ(run.status, 0) << args[0];
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with the usage line.
        EXPECT_EQ(run.out.rfind("usage: ferret-scan ", 0), 0u) << args[0];
        EXPECT_NE(run.out.find("Ferret.ini"), std::string::npos) << "where the files are";
        EXPECT_EQ(run.err, "") << args[0];
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--version", "--bogus"}, {"--vers"}}) {
        const ScanRun run = RunScanner(args, dir.path());
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_EQ(run.out.rfind(std::string("ferret-scan (Ferret) ") + FERRET_VERSION + "\n", 0),
                  0u)
            << run.out;
        EXPECT_NE(run.out.find("\nCopyright (c) 2026 Ferret developers\n"), std::string::npos);
        EXPECT_NE(run.out.find("MIT licence"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}
