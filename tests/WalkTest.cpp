#include "groups/AcceptRule.h"
#include "scan/Scan.h"
#include "scan/UrlScan.h"
#include "tests/RecordingSink.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace ferret;
using ferret::test::kUrl;
using ferret::test::Paths;
using ferret::test::RecordingSink;
using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// One way to run a scan: on one thread, or with three reading threads (which open the files a
// folder's listing calls regular by another path than the walk: relative to a descriptor of
// their own), each reading raw or deep. The walk must show the sink the same in every one.
struct WalkWay
{
    unsigned jobs;
    bool deep;
};

class Walk : public ::testing::TestWithParam<WalkWay>
{
protected:
    static FileReader Reader()
    {
        return FileReader(ReadOptions{.deep = GetParam().deep, .limits = {}});
    }
    // A scan with the sink's own rule and substring, run this test's way.
    static std::int64_t ScanDirectory(const std::string& root, RecordingSink& sink)
    {
        return sink.Scan(root, {.jobs = GetParam().jobs, .fs = &RealFs(), .reader = Reader()});
    }
    // The options of ferret-scan that ask for this way.
    static std::string ScannerOptions()
    {
        return " --jobs " + std::to_string(GetParam().jobs) + (GetParam().deep ? " --deep" : "");
    }
};

// The order the walk must take: depth-first, in the order readdir gives.
void ReferenceOrder(const std::string& prefix, Paths* out)
{
    DIR* d = ::opendir(prefix.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = prefix + e->d_name;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ReferenceOrder(path + "/", out);
        else
            out->push_back(path);
    }
    ::closedir(d);
}

// The first name readdir gives in `dir`, dot names skipped.
std::string FirstName(const std::string& dir)
{
    std::string first;
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        first = e->d_name;
        break;
    }
    if (d) ::closedir(d);
    return first;
}

} // namespace

TEST_P(Walk, DepthFirstInListingOrderSkippingDotNames)
{
    TempDir dir;
    const std::string r = dir.path();
    for (const char* f : {"a.txt", "b/one.txt", "b/two.bin", "b/c/deep.txt", "b/c/empty", "d/x.htm",
                          "z.txt", ".hidden.txt", ".cache/inside.txt", "b/.git/config"})
        WriteFile(r + "/" + f, std::string(f).find("empty") != std::string::npos ? "" : kUrl);
    ::mkdir((r + "/e").c_str(), 0755);

    RecordingSink sink;
    const std::int64_t total = ScanDirectory(r, sink);
    Paths expected;
    ReferenceOrder(r + "/", &expected);
    EXPECT_EQ(sink.visited, expected);
    EXPECT_EQ(sink.visited.size(), 7u) << "dot names are neither visited nor read";
    EXPECT_EQ(total, std::int64_t(6 * kUrl.size()));
    // With reading threads, the size of a file that a worker opened joins the running total once
    // its answer is taken, after the last visit: only the returned total is complete.
    if (GetParam().jobs == 1)
        EXPECT_EQ(sink.lastTotal, total);
    else
        EXPECT_LE(sink.lastTotal, total);
    Paths withUrls = expected;
    std::erase(withUrls, r + "/b/c/empty");
    EXPECT_EQ(sink.listed, withUrls);

    RecordingSink trailing;
    ScanDirectory(r + "/b", trailing);
    EXPECT_EQ(trailing.visited.front().rfind(r + "/b/", 0), 0u) << "root without a doubled slash";
}

// A home folder in small: a hidden folder with a URL file inside, a hidden file, a link by a
// plain name to the hidden folder, and a URL file beside the root that only ".." would reach.
// Without hidden files the walk is today's: dot names passed over, the link followed. With
// them, dot names are walked like any other, the hidden folder entered once (by whichever of its
// two names comes first), and neither "." nor ".." entered.
TEST_P(Walk, HiddenNamesAreWalkedOnlyWhenAskedFor)
{
    TempDir dir;
    const std::string r = dir.file("home");
    WriteFile(dir.file("outside.txt"), kUrl);
    WriteFile(r + "/visible.txt", kUrl);
    WriteFile(r + "/.profile", kUrl);
    WriteFile(r + "/.cache/urls.txt", kUrl);
    ASSERT_EQ(::symlink(".cache", (r + "/cachelink").c_str()), 0);

    RecordingSink off;
    off.Scan(r, {.jobs = GetParam().jobs, .fs = &RealFs(), .reader = Reader(), .hidden = false});
    RecordingSink usual;
    ScanDirectory(r, usual);
    Paths today;
    ReferenceOrder(r + "/", &today);
    EXPECT_EQ(off.visited, today);
    EXPECT_EQ(off.listed, usual.listed) << "off is the default";
    Paths offSorted = off.listed;
    std::sort(offSorted.begin(), offSorted.end());
    EXPECT_EQ(offSorted, (Paths{r + "/cachelink/urls.txt", r + "/visible.txt"}))
        << "a link by a plain name still leads into a hidden folder";

    RecordingSink on;
    const std::int64_t total =
        on.Scan(r, {.jobs = GetParam().jobs, .fs = &RealFs(), .reader = Reader(), .hidden = true});
    // Listing order, with the hidden folder under the first of its two names.
    Paths expected;
    bool folderSeen = false;
    DIR* d = ::opendir(r.c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "visible.txt" || name == ".profile") expected.push_back(r + "/" + name);
        if ((name == ".cache" || name == "cachelink") && !std::exchange(folderSeen, true))
            expected.push_back(r + "/" + name + "/urls.txt");
    }
    ::closedir(d);
    EXPECT_EQ(on.visited, expected);
    EXPECT_EQ(on.listed, expected);
    EXPECT_TRUE(on.unreadable.empty());
    EXPECT_EQ(total, std::int64_t(3 * kUrl.size())) << "nothing above the root is counted";

    // A hidden root is walked either way; the choice only concerns the names below it.
    RecordingSink hiddenRoot;
    ScanDirectory(r + "/.cache", hiddenRoot);
    EXPECT_EQ(hiddenRoot.listed, (Paths{r + "/.cache/urls.txt"}));
}

TEST_P(Walk, AcceptRuleAndSubstringDecideWhatIsRead)
{
    TempDir dir;
    const std::string r = dir.path();
    WriteFile(r + "/Page.HTM", kUrl);
    WriteFile(r + "/data.bin", kUrl);
    WriteFile(r + "/note.txt", "http://other.net/\n");
    struct Case
    {
        const char* what;
        AcceptRule rule;
        const char* substring;
        Paths listed;
    };
    const Case cases[] = {
        {"include *.htm (path lower-cased)", {GroupMode::Include, {"*.htm"}}, "", {"Page.HTM"}},
        {"exclude *.bin", {GroupMode::Exclude, {"*.bin"}}, "", {"Page.HTM", "note.txt"}},
        {"exclude nothing", {GroupMode::Exclude, {}}, "other", {"note.txt"}},
        {"neither mode", {static_cast<GroupMode>(2), {"*"}}, "", {}},
        {"include without masks", {GroupMode::Include, {}}, "", {}},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        sink.rule = c.rule;
        sink.substring = c.substring;
        ScanDirectory(r, sink);
        EXPECT_EQ(sink.visited.size(), 3u) << c.what << ": rejected files are still visited";
        Paths names;
        for (const std::string& p : sink.listed) names.push_back(p.substr(r.size() + 1));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.listed) << c.what;
    }
}

TEST_P(Walk, DepthBudgetStopsAt64Levels)
{
    TempDir dir;
    std::string path = dir.path();
    for (int level = 1; level <= 65; ++level) {
        path += "/d";
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        WriteFile(path + "/f" + std::to_string(level), kUrl);
    }
    RecordingSink sink;
    ScanDirectory(dir.path(), sink);
    ASSERT_EQ(sink.listed.size(), 63u)
        << "levels 1 to 63 below the root are read, 64 and 65 are not";
    auto has = [&](const char* name) {
        return std::any_of(sink.listed.begin(), sink.listed.end(),
                           [&](const std::string& p) { return p.ends_with(name); });
    };
    EXPECT_TRUE(has("/f63"));
    EXPECT_FALSE(has("/f64"));
}

TEST_P(Walk, LinksAreFollowedButCyclesCut)
{
    TempDir dir;
    const std::string r = dir.path();
    WriteFile(r + "/a/file.txt", kUrl);
    WriteFile(r + "/elsewhere/other.txt", kUrl);
    ASSERT_EQ(::symlink("..", (r + "/a/up").c_str()), 0);              // back to the root
    ASSERT_EQ(::symlink("../elsewhere", (r + "/a/side").c_str()), 0);  // a plain folder link
    ASSERT_EQ(::symlink("nowhere", (r + "/a/broken.txt").c_str()), 0); // a broken link
    RecordingSink sink;
    ScanDirectory(r, sink);
    Paths sorted = sink.listed;
    std::sort(sorted.begin(), sorted.end());
    // The folder behind the link is entered once, by whichever path the walk takes first.
    const bool linkFirst = FirstName(r) == "a";
    EXPECT_EQ(sorted, (Paths{r + "/a/file.txt",
                             r + (linkFirst ? "/a/side/other.txt" : "/elsewhere/other.txt")}));
    EXPECT_EQ(sink.unreadable, (Paths{r + "/a/broken.txt"}));
}

TEST_P(Walk, FifoIsVisitedButNeverOpened)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    WriteFile(dir.file("x.txt"), kUrl);
    RecordingSink sink;
    ScanDirectory(dir.path(), sink); // would hang here if the FIFO were opened for reading
    EXPECT_EQ(sink.visited.size(), 2u);
    EXPECT_EQ(sink.listed, (Paths{dir.file("x.txt")}));
    EXPECT_TRUE(sink.unreadable.empty());
}

TEST_P(Walk, NamesThatAreNotUtf8KeepTheirBytes)
{
    TempDir dir;
    const std::string name = dir.file("caf\xe9-\xff.txt");
    WriteFile(name, kUrl);
    RecordingSink sink;
    ScanDirectory(dir.path(), sink);
    ASSERT_EQ(sink.listed, (Paths{name}));
    EXPECT_EQ(Reader().List(sink.listed[0], ""), (Paths{"example.org/page here"}));
}

TEST_P(Walk, StopTakesEffectAtCheckPoints)
{
    TempDir dir;
    const std::string r = dir.path();
    for (const char* d : {"/one/", "/two/"})
        for (int i = 0; i < 4; ++i) WriteFile(r + d + "f" + std::to_string(i) + ".txt", kUrl);

    // Accepted files are check points: the walk ends after the file during which Stop came.
    RecordingSink accepted;
    accepted.running = [&] { return accepted.visited.size() < 2; };
    ScanDirectory(r, accepted);
    EXPECT_EQ(accepted.visited.size(), 2u);
    EXPECT_EQ(accepted.listed.size(), 2u);

    // Rejected files are not: the rest of that listing is still visited, then the return to
    // the parent ends the walk before the other folder.
    RecordingSink rejected;
    rejected.rule = AcceptRule(GroupMode::Include, {"*.none"});
    rejected.running = [&] { return rejected.visited.empty(); };
    ScanDirectory(r, rejected);
    ASSERT_EQ(rejected.visited.size(), 4u);
    const std::string folder = rejected.visited[0].substr(0, r.size() + 5);
    for (const std::string& p : rejected.visited) EXPECT_EQ(p.rfind(folder, 0), 0u) << p;

    RecordingSink never;
    never.running = [] { return false; };
    ScanDirectory(r, never);
    EXPECT_TRUE(never.visited.empty()) << "the root itself is a check point";
}

// Permissions only bite for an unprivileged user: as root (CI) the scanner runs as nobody.
TEST_P(Walk, UnreadableFileListedAndUnreadableFolderSkipped)
{
    TempDir dir;
    const std::string r = dir.file("tree");
    WriteFile(r + "/open.txt", kUrl);
    WriteFile(r + "/secret.txt", kUrl);
    WriteFile(r + "/locked/inside.txt", kUrl);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(r.c_str(), 0755);
    ::chmod((r + "/open.txt").c_str(), 0644);
    ::chmod((r + "/secret.txt").c_str(), 0);
    ::chmod((r + "/locked").c_str(), 0);
    const std::string templates = dir.file("groups/Templates.dat");
    WriteFile(templates, "[All Files]\r\nMode=0\r\n*=0\r\n");
    ::chmod(dir.file("groups").c_str(), 0755);
    ::chmod(templates.c_str(), 0644);

    // A copy of the scanner that nobody may run, wherever the build tree lies.
    const std::string scanner = dir.file("ferret-scan");
    std::filesystem::copy_file(FERRET_SCAN_EXE, scanner);
    ::chmod(scanner.c_str(), 0755);
    std::string command = "'" + scanner + "'" + ScannerOptions() + " --templates '" + templates +
                          "' '" + r + "' 2>&1";
    if (::geteuid() == 0) {
        if (::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is missing";
        command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + command;
    }
    int status = -1;
    const std::string out = RunCommand(command, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(r + "/open.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot read: " + r + "/secret.txt"), std::string::npos) << out;
    EXPECT_EQ(out.find("inside.txt"), std::string::npos) << out;
}

TEST_P(Walk, EachDirectoryIsEnteredOnce)
{
    // A web: every folder holds two links to the next one, 20 deep. Cutting only ancestors,
    // the file at the bottom would be reached by 2^20 paths.
    {
        TempDir dir;
        const std::string store = dir.file("store"), web = dir.file("web");
        constexpr int kLevels = 20;
        WriteFile(store + "/d" + std::to_string(kLevels) + "/bottom.txt", kUrl);
        ASSERT_EQ(::mkdir(web.c_str(), 0755), 0);
        for (int level = 0; level < kLevels; ++level) {
            const std::string from = level == 0 ? web : store + "/d" + std::to_string(level);
            const std::string to =
                "../" + std::string(level == 0 ? "store/" : "") + "d" + std::to_string(level + 1);
            ::mkdir(from.c_str(), 0755);
            for (const char* name : {"/a", "/b"})
                ASSERT_EQ(::symlink(to.c_str(), (from + name).c_str()), 0) << from << name;
        }
        // The file is listed once, by the path of the first link readdir gives at each level.
        std::string expected = web;
        for (int level = 0; level < kLevels; ++level) expected += "/" + FirstName(expected);
        expected += "/bottom.txt";
        RecordingSink sink;
        ScanDirectory(web, sink);
        EXPECT_EQ(sink.visited, (Paths{expected}));
        EXPECT_EQ(sink.listed, (Paths{expected}));
    }
    // A ring: a, b and c each hold a file and a link to the next, a -> b -> c -> a, and the
    // root holds links to all three. The first of them reached leads through the other two.
    {
        TempDir dir;
        const std::string store = dir.file("store"), ring = dir.file("ring");
        ::mkdir(ring.c_str(), 0755);
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            const std::string folder = store + "/" + names[i];
            WriteFile(folder + "/file.txt", kUrl);
            ASSERT_EQ(::symlink((std::string("../") + names[(i + 1) % 3]).c_str(),
                                (folder + "/next").c_str()),
                      0);
            ASSERT_EQ(::symlink(folder.c_str(), (ring + "/" + names[i]).c_str()), 0);
        }
        const std::string first = ring + "/" + FirstName(ring);
        RecordingSink sink;
        ScanDirectory(ring, sink);
        Paths sorted = sink.listed;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (Paths{first + "/file.txt", first + "/next/file.txt",
                                 first + "/next/next/file.txt"}));
        EXPECT_EQ(sink.visited.size(), 3u);
    }
    // A file with two names in one folder is still listed by each.
    {
        TempDir dir;
        WriteFile(dir.file("real.txt"), kUrl);
        ASSERT_EQ(::symlink("real.txt", dir.file("alias.txt").c_str()), 0);
        RecordingSink sink;
        ScanDirectory(dir.path(), sink);
        std::sort(sink.listed.begin(), sink.listed.end());
        EXPECT_EQ(sink.listed, (Paths{dir.file("alias.txt"), dir.file("real.txt")}));
    }
}

TEST_P(Walk, FolderBeyondTheDepthBudgetIsEnteredByAShorterPathLater)
{
    // A chain of folders 63 deep whose last one links to a folder `t`, which the link reaches
    // at level 64 (not entered) and the root reaches again at level 2, after the chain.
    TempDir dir;
    const std::string top = dir.file("top");
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/p").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/q").c_str(), 0755), 0);
    const std::string chain = top + "/" + FirstName(top);
    const std::string target = top + "/" + (FirstName(top) == "p" ? "q" : "p");
    WriteFile(target + "/t.txt", kUrl);
    std::string deepest = chain;
    for (int level = 3; level <= 63; ++level) {
        deepest += "/d";
        ASSERT_EQ(::mkdir(deepest.c_str(), 0755), 0);
    }
    ASSERT_EQ(::symlink(target.c_str(), (deepest + "/t").c_str()), 0);
    RecordingSink sink;
    ScanDirectory(dir.path(), sink);
    EXPECT_EQ(sink.listed, (Paths{target + "/t.txt"}));
}

TEST_P(Walk, ListedPathsOfAnyLengthReadAgain)
{
    // 80 folders of 100-byte names, each holding a file with a URL. A path of 4096 bytes or
    // more cannot be given to one open, nor can the tree be made by path: it is built through
    // descriptors, a level at a time.
    TempDir dir;
    const std::string top = dir.file("deep");
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    struct RemoveTree // before TempDir, whose removal goes by path
    {
        std::string path;
        ~RemoveTree() { std::system(("rm -rf '" + path + "'").c_str()); }
    } removeTree{top};
    const std::string name(100, 'n');
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level <= 80 && fd >= 0; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << level;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        const int file = ::openat(fd, "u.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << level;
        ASSERT_EQ(::write(file, kUrl.data(), kUrl.size()), ssize_t(kUrl.size()));
        ::close(file);
    }
    ASSERT_GE(fd, 0);
    ::close(fd);

    RecordingSink sink;
    ScanDirectory(top, sink);
    ASSERT_EQ(sink.listed.size(), 63u) << "the depth budget still holds";
    const std::string deepest = *std::max_element(
        sink.listed.begin(), sink.listed.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    ASSERT_GE(deepest.size(), 6000u);
    // A walk may also start from such a folder; it reaches the 80th level from there.
    RecordingSink fromDeep;
    ScanDirectory(deepest.substr(0, deepest.rfind('/')), fromDeep);
    ASSERT_EQ(fromDeep.listed.size(), 18u);

    Paths all = sink.listed;
    all.insert(all.end(), fromDeep.listed.begin(), fromDeep.listed.end());
    std::size_t longPaths = 0;
    for (const std::string& path : all) {
        longPaths += path.size() >= 4096;
        EXPECT_EQ(Reader().List(path, ""), (Paths{"example.org/page here"})) << path.size();
        EXPECT_EQ(Reader().Check(path, ""), 1) << path.size();
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, &bytes)) << path.size();
        EXPECT_EQ(bytes, kUrl);
    }
    EXPECT_GE(longPaths, 35u);
    EXPECT_TRUE(sink.unreadable.empty());
    EXPECT_TRUE(fromDeep.unreadable.empty());
    int status = -1;
    EXPECT_EQ(RunCommand(std::string("'") + FERRET_SCAN_EXE + "'" + ScannerOptions() + " --urls '" +
                             all.back() + "' 2>&1",
                         &status),
              "example.org/page here\n");
    EXPECT_EQ(status, 0);

    // Relative, and through a link, as a typed path or one reached through a link may be.
    const std::size_t cut = deepest.find('/', 3000);
    ASSERT_EQ(::symlink(deepest.substr(0, cut).c_str(), dir.file("link").c_str()), 0);
    char cwd[PATH_MAX];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const std::string viaLink = "link" + deepest.substr(cut);
    EXPECT_EQ(Reader().List(viaLink, ""), (Paths{"example.org/page here"}));
    EXPECT_EQ(Reader().List(viaLink + "/", ""), Paths{}) << "a trailing slash asks for a folder";
    EXPECT_EQ(Reader().Check("link/missing" + deepest.substr(cut), ""), -1);
    EXPECT_EQ(::chdir(cwd), 0);
}

// An uncompressed tar of one symbolic link to `target`: its only text is in the archive's own
// header, in no member's content.
std::string TarOfOneLink(const std::string& target)
{
    std::string header(512, '\0');
    const auto put = [&header](std::size_t at, const std::string& field) {
        header.replace(at, field.size(), field);
    };
    put(0, "link");
    put(100, "0000777");
    put(108, "0000000");
    put(116, "0000000");
    put(124, "00000000000");
    put(136, "00000000000");
    put(148, "        ");
    header[156] = '2';
    put(157, target);
    put(257, std::string("ustar\0"
                         "00",
                         8));
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    put(148, std::string(checksum, 6) + std::string("\0 ", 2));
    return header + std::string(1024, '\0');
}

// A gatherer that keeps nothing of its own: the scan counts the occurrences it is handed.
class CountingGatherer : public Gatherer
{
public:
    std::unique_ptr<Gathered> Begin(const std::string&) const override
    {
        return std::make_unique<Gathered>();
    }
    void Add(Gathered&, const UrlOccurrence&) const override {}
};

// Several reading threads show a sink exactly what one shows it: the same visits, the same
// listings in the same order, and a stop at the same check point with nothing listed after it.
// A scan that gathers every occurrence lists the same files as one that checks, and hands the
// sink each accepted file's occurrences, in walk order, as a visit of that file finds them.
TEST(ParallelWalk, ShowsTheSinkWhatTheWalkShows)
{
    TempDir dir;
    const std::string r = dir.path();
    // Small files are read at once, large ones on the pool: both mixed, so that order matters.
    for (int i = 0; i < 200; ++i)
        WriteFile(r + "/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt",
                  (i % 7 == 0 ? std::string(300 * 1024, 'x') : std::string()) +
                      (i % 4 ? kUrl : "nothing\n"));
    ::symlink("nowhere", (r + "/d1/broken.txt").c_str());
    WriteFile(r + "/d2/two.txt", std::string(kUrl) + "x " + kUrl);
    // Listed for a text that no visit places: a check finds it in the archive's own bytes.
    WriteFile(r + "/d4/link.tar", TarOfOneLink("http://b.example/target"));
    struct Run
    {
        Paths visited, listed, unreadable;
        std::vector<std::pair<std::string, std::uint64_t>> gathered;
    };
    const CountingGatherer counting;
    const auto scan = [&](unsigned jobs, bool deep, std::size_t stopAfter, bool gather) {
        RecordingSink sink;
        sink.rule = AcceptRule(GroupMode::Exclude, {"*/d3/*"});
        sink.running = [&] { return sink.visited.size() < stopAfter; };
        sink.Scan(r, {.jobs = jobs,
                      .fs = &RealFs(),
                      .reader = FileReader(ReadOptions{.deep = deep, .limits = {}}),
                      .gatherer = gather ? &counting : nullptr});
        return Run{sink.visited, sink.listed, sink.unreadable, sink.gathered};
    };
    for (bool deep : {false, true})
        for (std::size_t stopAfter : {std::size_t(1000), std::size_t(57)}) {
            const Run one = scan(1, deep, stopAfter, false);
            std::vector<std::pair<std::string, std::uint64_t>> expected;
            for (const std::string& path : one.visited) {
                if (path.find("/d3/") != std::string::npos) continue;
                std::uint64_t n = 0;
                const FileReader reader(ReadOptions{.deep = deep, .limits = {}});
                reader.Visit(path, "", [&n](const UrlOccurrence&) { ++n; });
                expected.emplace_back(path, n);
            }
            for (bool gather : {false, true})
                for (unsigned jobs : {1u, 2u, 3u, 8u}) {
                    if (jobs == 1 && !gather) continue;
                    const Run many = scan(jobs, deep, stopAfter, gather);
                    const std::string what = std::to_string(jobs) + " jobs, deep " +
                                             std::to_string(deep) + ", stop after " +
                                             std::to_string(stopAfter) + ", gather " +
                                             std::to_string(gather);
                    EXPECT_EQ(many.visited, one.visited) << what;
                    EXPECT_EQ(many.listed, one.listed) << what;
                    EXPECT_EQ(many.unreadable, one.unreadable) << what;
                    if (gather) {
                        EXPECT_EQ(many.gathered, expected) << what;
                    }
                }
            EXPECT_FALSE(one.listed.empty());
        }
}

// KeepReading answering false while large files are in flight ends their reads at once: what
// is listed is a beginning of the whole listing, with nothing after the first unfinished file.
TEST(ParallelWalk, AnEndAskedWhileFilesAreInFlightEndsTheirReads)
{
    TempDir dir;
    const std::string r = dir.path();
    for (int i = 0; i < 40; ++i)
        WriteFile(r + "/f" + std::to_string(i) + ".bin", std::string(4 << 20, 'x') + kUrl);
    struct CountingFs : FileAccess
    {
        std::atomic<long> reads{0};
        ssize_t pread(int fd, void* buf, size_t count, off_t offset) override
        {
            ++reads; // a slow disk, so that the walk waits for the files in flight
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return FileAccess::pread(fd, buf, count, offset);
        }
    };
    struct EndingSink : RecordingSink
    {
        int asked = 0;
        bool KeepReading() override { return ++asked < 3; }
    };
    RecordingSink whole;
    whole.Scan(r, {.jobs = 1, .fs = &RealFs(), .reader = FileReader()});
    ASSERT_EQ(whole.listed.size(), 40u);

    CountingFs fs;
    EndingSink sink;
    sink.Scan(r, {.jobs = 2, .fs = &fs, .reader = FileReader()});
    EXPECT_GE(sink.asked, 3);
    EXPECT_LT(sink.listed.size(), whole.listed.size());
    EXPECT_TRUE(std::equal(sink.listed.begin(), sink.listed.end(), whole.listed.begin()))
        << "the listing is a beginning of the whole one";
    EXPECT_TRUE(sink.unreadable.empty());
    const long wholeReads = 40L * ((4 << 20) / long(kUrlBlockStride) + 1);
    EXPECT_LT(fs.reads.load(), wholeReads / 2) << "the reads in flight ended early";
}

INSTANTIATE_TEST_SUITE_P(EachWay, Walk,
                         ::testing::Values(WalkWay{1, false}, WalkWay{1, true}, WalkWay{3, false},
                                           WalkWay{3, true}),
                         [](const ::testing::TestParamInfo<WalkWay>& way) {
                             return std::string(way.param.jobs == 1 ? "OneThread"
                                                                    : "ThreeThreads") +
                                    (way.param.deep ? "Deep" : "Raw");
                         });
