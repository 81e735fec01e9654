// Faults a disk can raise and inputs a disk can hold, each on real files in a temporary folder,
// failures injected through the file-access seam where no root trick would do.
#include "base/FileAccess.h"
#include "filetypes/FileTypeDictionary.h"
#include "groups/GroupStore.h"
#include "scan/Scan.h"
#include "scan/UrlScan.h"
#include "tests/FailingFs.h"
#include "tests/RecordingSink.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::Paths;
using ferret::test::ReadFile;
using ferret::test::RecordingSink;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

const std::string kUrl = "see http://example.org/page\n";

// Every file below `root` read, the listing sorted.
RecordingSink ScanAll(const std::string& root, FileAccess& fs = RealFs())
{
    RecordingSink sink;
    sink.rule = AcceptRule(GroupMode::Exclude, {});
    ScanOptions options;
    options.fs = &fs;
    sink.Scan(root, options);
    std::sort(sink.listed.begin(), sink.listed.end());
    return sink;
}

} // namespace

// A writer killed at any moment leaves the old file or the new one, whole, and the next start
// leaves no temporary file behind.
TEST(Faults, StoreWritesKilledAtRandomMoments)
{
    TempDir dir;
    const std::string path = dir.file("Templates.dat");
    const std::string others = "[B]\r\nMode=1\r\n*.txt=Text\r\n";
    WriteFile(path, "[A]\r\nMode=0\r\n*=0\r\n" + others);
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            const GroupStore store(path);
            for (int i = 0;; ++i)
                store.WriteMask("A", "*.m" + std::to_string(i % 7), std::string(20000, 'd'));
        }
        ::usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        const GroupStore store(path);
        store.EnsureStore();
        const std::string bytes = ReadFile(path);
        ASSERT_NE(bytes.find(others), std::string::npos) << "round " << round;
        ASSERT_EQ(store.ReadGroup("A").Masks.front().Mask, "*") << "round " << round;
        ASSERT_EQ(ferret::test::FilesIn(dir.path()), 1)
            << "round " << round << ": a temporary file stayed";
    }
}

// Files that vanish, folders that close, files that change while they are read.
TEST(Faults, TheTreeChangesDuringTheWalk)
{
    TempDir dir;
    const std::string r = dir.file("tree");
    WriteFile(r + "/vanish.txt", kUrl);
    WriteFile(r + "/stay.txt", kUrl);
    WriteFile(r + "/locked/inside.txt", kUrl);
    WriteFile(r + "/grows.txt", std::string(40000, 'x') + kUrl);
    WriteFile(r + "/shrinks.txt", std::string(40000, 'x') + kUrl);
    struct ChangingFs : FileAccess
    {
        std::string root;
        int openat(int dirfd, const char* name, int flags, mode_t mode) override
        {
            const std::string n = name;
            if (n == "vanish.txt") ::unlinkat(dirfd, name, 0); // gone after the listing
            if (n == "locked") {                               // no longer ours to list
                errno = EACCES;
                return -1;
            }
            return FileAccess::openat(dirfd, name, flags, mode);
        }
        ssize_t pread(int fd, void* buf, size_t count, off_t offset) override
        {
            // While the first block is read, one file grows and the other is cut short.
            if (offset == 0) {
                ::truncate((root + "/shrinks.txt").c_str(), 100);
                const int grow = ::open((root + "/grows.txt").c_str(), O_WRONLY | O_APPEND);
                if (grow >= 0) {
                    (void)!::write(grow, "ftp://late.example/\n", 20);
                    ::close(grow);
                }
            }
            return FileAccess::pread(fd, buf, count, offset);
        }
    } fs;
    fs.root = r;
    const RecordingSink seen = ScanAll(r, fs);
    EXPECT_EQ(seen.unreadable, Paths{r + "/vanish.txt"});
    for (const std::string& p : seen.listed) {
        EXPECT_EQ(p.find("inside.txt"), std::string::npos);
        EXPECT_NE(p, r + "/shrinks.txt") << "its address was cut away before it was read";
    }
    EXPECT_NE(std::find(seen.listed.begin(), seen.listed.end(), r + "/stay.txt"),
              seen.listed.end());
    // The file that grew while it was read is listed for the address it held all along.
    EXPECT_NE(ReadFile(r + "/grows.txt").find("ftp://late.example/"), std::string::npos)
        << "it did not grow";
    EXPECT_NE(std::find(seen.listed.begin(), seen.listed.end(), r + "/grows.txt"),
              seen.listed.end());
}

// Names a Linux disk may hold and a ring of ten linked folders (paths past PATH_MAX are the
// walk tests' own): every file is listed once and reads again by its bytes.
TEST(Faults, OddNamesAndARingOfTenFolders)
{
    TempDir dir;
    const std::string r = dir.file("tree");
    const std::string names[] = {"line\nfeed.txt", "bad\xff\xfe utf8.txt", std::string(255, 'n'),
                                 "tab\tand\x1b[2J.txt"};
    for (const std::string& n : names) WriteFile(r + "/" + n, kUrl);
    std::string ring = r + "/ring";
    for (int i = 0; i < 10; ++i) WriteFile(ring + "/r" + std::to_string(i) + "/f.txt", kUrl);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(::symlink(("../r" + std::to_string((i + 1) % 10)).c_str(),
                            (ring + "/r" + std::to_string(i) + "/next").c_str()),
                  0);
    const RecordingSink seen = ScanAll(r);
    EXPECT_TRUE(seen.unreadable.empty());
    EXPECT_EQ(seen.listed.size(), std::size(names) + 10);
    for (const std::string& p : seen.listed)
        EXPECT_EQ(ListFileUrls(p, ""), Paths{"example.org/page"}) << p;
}

// 50 MB of random bytes as Templates.dat and as Dictionary.dat: read, changed and written
// without a crash, and the change reads back.
TEST(Faults, FiftyMegabytesOfRandomBytes)
{
    TempDir dir;
    std::mt19937_64 random(11);
    std::string junk(50 << 20, '\0');
    for (std::size_t i = 0; i + 8 <= junk.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(&junk[i], &v, 8);
    }
    WriteFile(dir.file("Templates.dat"), junk);
    WriteFile(dir.file("Dictionary.dat"), junk);
    const GroupStore store(dir.file("Templates.dat"));
    (void)store.ListGroups();
    store.WriteMask("Fuzzed", "*.txt", "Text");
    EXPECT_EQ(store.ReadGroup("Fuzzed").Masks.back(), (GroupMask{"*.txt", "Text"}));
    TFileExtInfoList list;
    list.Load(dir.file("Dictionary.dat"));
    (void)list.GetInfo("/home/ana/notes.txt");
}

// A store of 50 MB of line feeds, and one of a single line of 50 MB, take an edit that keeps
// every byte around it (the line feeds once cost a string pair each: gigabytes).
TEST(Faults, FiftyMegabytesOfLineFeedsOrOfOneLine)
{
    TempDir dir;
    const std::string path = dir.file("Templates.dat");
    const GroupStore store(path);
    const std::string feeds(50 << 20, '\n');
    WriteFile(path, "[A]\r\nMode=1\r\n" + feeds + "[B]\r\n");
    store.WriteMask("A", "*.txt", "Text");
    EXPECT_EQ(ReadFile(path), "[A]\r\nMode=1\r\n*.txt=Text\r\n" + feeds + "[B]\r\n");
    store.DeleteGroup("B");
    EXPECT_EQ(ReadFile(path), "[A]\r\nMode=1\r\n*.txt=Text\r\n" + feeds);

    const std::string longKey(50 << 20, 'k');
    WriteFile(path, "[A]\r\n" + longKey + "=v\r\n");
    store.WriteMode("A", GroupMode::Exclude);
    EXPECT_EQ(store.ReadGroup("A").Masks.size(), 1u);
    EXPECT_EQ(store.ReadGroup("A").Mode, GroupMode::Exclude);
}
