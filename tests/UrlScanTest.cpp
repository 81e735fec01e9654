#include "scan/UrlScan.h"
#include "base/FileAccess.h"
#include "base/TextCompare.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"
#include "tests/UrlReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::FailingFs;
using ferret::test::FastSearch;
using ferret::test::ReferenceSearch;
using ferret::test::TempDir;
using ferret::test::WriteFile;
using Urls = std::vector<std::string>;

namespace {

std::string Repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

} // namespace

// The stop characters: the controls 0x00 to 0x1F, 0x7F to 0xFF, and these ten printable ones.
// Every other byte, 0x20 to 0x7D less the ten, is a URL character (space, '#', '%', '\' and
// '`' among them).
TEST(UrlChars, StopCharactersEndText)
{
    const unsigned char kTenStops[] = {0x22, 0x3C, 0x3E, 0x5B, 0x5D, 0x5E, 0x7B, 0x7C, 0x7D, 0x7E};
    std::array<bool, 256> urlChar{};
    for (unsigned c = 0x20; c <= 0x7E; ++c) urlChar[c] = true;
    for (unsigned char c : kTenStops) urlChar[c] = false;
    for (unsigned c = 0; c < 256; ++c)
        EXPECT_EQ(IsUrlChar(static_cast<unsigned char>(c)), urlChar[c]) << "byte " << c;
    for (unsigned char c : {' ', '#', '%', '\\', '`', '!', '='}) EXPECT_TRUE(IsUrlChar(c)) << c;
}

TEST(ExtractUrl, CutsAtStopCapOrEnd)
{
    struct Case
    {
        std::string block;
        std::size_t start;
        std::string text;
    };
    const Case cases[] = {
        {"host/dir\nrest", 0, "host/dir"},
        {"\"quoted", 0, ""},
        {"host/a for more\r", 0, "host/a for more"},
        {"host/~user", 0, "host/"},
        {"a#b%c\\d`e", 0, "a#b%c\\d`e"},
        {"ab\x80"
         "cd",
         0, "ab"},
        {"xxabc", 2, "abc"},                              // runs to the end of the data
        {Repeat('a', 2047) + "\n", 0, Repeat('a', 2047)}, // longest text a stop ends
        {Repeat('a', 2048) + "\n", 0, ""},
        {Repeat('a', 2048), 0, Repeat('a', 2048)}, // longest text that runs to the end
        {Repeat('a', 2049), 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractUrl(c.block, c.start, c.block.size()), c.text) << c.block.substr(0, 40);
}

// The fast search (memchr, measured runs) against the plain one, on blocks built to hold many
// separators, stop characters and runs longer than the cap.
TEST(SearchUrlBlock, MatchesPlainSearchOnRandomBlocks)
{
    std::mt19937 rng(12345);
    const char alphabet[] = {':', '/', '/', 'a', 'b', ' ', '.', '"', '\n', '~', '\x80', '~', 'Z'};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = round % 7 == 0 ? kUrlBlockSize : rng() % (round % 3 == 0 ? 6000 : 80);
        std::string b;
        b.reserve(n);
        while (b.size() < n) {
            const unsigned r = rng() % 100;
            if (r < 10)
                b += "://";
            else if (r < 13)
                b += Repeat('u', rng() % 2600); // a run near or over the cap
            else
                b += alphabet[rng() % sizeof alphabet];
        }
        b.resize(n);
        const bool full = n == kUrlBlockSize;
        ASSERT_EQ(FastSearch(b, full), ReferenceSearch(b, full)) << "round " << round;
    }
}

class UrlFileTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::string Put(const std::string& bytes, const std::string& name = "f.bin")
    {
        const std::string path = dir.file(name);
        WriteFile(path, bytes);
        return path;
    }
};

TEST_F(UrlFileTest, EdgeCasesOfDetection)
{
    struct Case
    {
        const char* what;
        std::string content;
        const char* substring;
        Urls urls;
    };
    const std::string u16("h\0t\0t\0p\0:\0/\0/\0a\0.\0c\0o\0m\0\n\0", 26);
    const Case cases[] = {
        {"empty file", "", "", {}},
        {"under 8 bytes", "://abcd", "", {}},
        {"4 bytes after the separator at the end", "xxxx://abcd", "", {}},
        {"5 bytes after the separator at the end", "xxxx://abcde", "", {"abcde"}},
        {"spaces belong to the text", "http://host/a for more\r\n", "", {"host/a for more"}},
        {"two URLs joined by spaces", "http://a.com http://b.com\n", "", {"a.com http://b.com"}},
        {"stop right after the separator does not end the block",
         "http://\"x\" and http://later.org/\n",
         "",
         {"later.org/"}},
        {"overlong run does not end the block",
         "ftp://" + Repeat('a', 3000) + " x\n http://after.org\n",
         "",
         {"after.org"}},
        {"any scheme or none", "file:///x/y\n ://bare.host\n", "", {"/x/y", "bare.host"}},
        {"tilde ends the text", "http://host/~user\n", "", {"host/"}},
        {"high byte ends the text", "http://host/caf\xe9\n", "", {"host/caf"}},
        {"16-bit characters are not found", u16, "", {}},
        {"filter is case-sensitive", "http://host/a\n", "HOST", {}},
        {"filter matches inside", "http://host/a\nhttp://other/b\n", "ost", {"host/a"}},
        {"filter never sees the scheme", "http://x.org\n", "http", {}},
        {"duplicates ignore case, first case kept",
         "://Host/A\n://host/a\n://HOST/A\n",
         "",
         {"Host/A"}},
        {"sorted ignoring case",
         "://cherry\n://Banana\n://apple\n://banana\n",
         "",
         {"apple", "Banana", "cherry"}},
    };
    for (const Case& c : cases) {
        const std::string path = Put(c.content);
        EXPECT_EQ(ListFileUrls(path, c.substring), c.urls) << c.what;
        EXPECT_EQ(CheckFileUrls(path, c.substring), c.urls.empty() ? 0 : 1) << c.what;
    }
}

// Texts placed around the block boundaries at 14336 (start of block 1) and 16384 (end of
// block 0), and files whose size ends exactly on a block.
TEST_F(UrlFileTest, TextsAcrossBlockBoundaries)
{
    struct Case
    {
        const char* what;
        std::size_t separatorAt;
        std::size_t textLength;
        std::size_t fileSize; // filled with 'x' / '\n' around the URL
        Urls urls;            // empty: the text itself, whole
    };
    const std::string cut2047 = Repeat('t', 2047);
    const Case cases[] = {
        {"text across 14336, ends before 16384", 14300, 100, 20000, {}},
        {"separator in the overlap, text across 16384: found whole once", 15000, 1500, 20000, {}},
        {"separator straddles 14336: cut text only", 14334, 3000, 20000, {cut2047}},
        {"file of exactly 16384 bytes, URL to the end", 16000, 381, 16384, {}},
        {"file of exactly 30720 bytes, URL to the end", 30000, 717, 30720, {}},
        {"file of exactly 30720 bytes, URL ends in the overlap", 28000, 1000, 30720, {}},
        {"URL right at the start of block 2", 28672, 50, 30720, {}},
    };
    for (const Case& c : cases) {
        std::string content(c.fileSize, 'x');
        for (std::size_t i = 0; i < content.size(); i += 97) content[i] = '\n';
        content.replace(c.separatorAt, 3, "://");
        for (std::size_t i = 0; i < c.textLength && c.separatorAt + 3 + i < c.fileSize; ++i)
            content[c.separatorAt + 3 + i] = 't';
        if (c.separatorAt + 3 + c.textLength < c.fileSize)
            content[c.separatorAt + 3 + c.textLength] = '\n';
        ASSERT_EQ(content.size(), c.fileSize);
        const std::string path = Put(content);
        const Urls expected = c.urls.empty() ? Urls{Repeat('t', c.textLength)} : c.urls;
        EXPECT_EQ(ListFileUrls(path, ""), expected) << c.what;
        EXPECT_EQ(CheckFileUrls(path, ""), 1) << c.what;
    }
}

TEST_F(UrlFileTest, CheckAgreesWithListOnRandomFiles)
{
    std::mt19937 rng(777);
    const char* pieces[] = {"://", "http://Ex.com/", "://ex.COM/", "~", "\"", "\n", "a", " ", "q"};
    for (int round = 0; round < 60; ++round) {
        std::string content;
        const std::size_t size = rng() % 40000;
        while (content.size() < size) content += pieces[rng() % std::size(pieces)];
        const std::string path = Put(content);
        for (const char* sub : {"", "ex", "Ex.com/", "COM", "zzz"}) {
            const bool listed = !ListFileUrls(path, sub).empty();
            EXPECT_EQ(CheckFileUrls(path, sub), listed ? 1 : 0) << "round " << round << " " << sub;
        }
    }
}

TEST_F(UrlFileTest, SparseFileOver2GiBIsReadToItsEnd)
{
    const std::string path = dir.file("sparse.bin");
    const std::string tail = "http://end.example.org/x\n";
    const off_t size = (off_t(1) << 31) + 12345;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - off_t(tail.size())),
              ssize_t(tail.size()));
    ::close(fd);
    EXPECT_EQ(CheckFileUrls(path, "example"), 1);
    EXPECT_EQ(ListFileUrls(path, ""), Urls{"end.example.org/x"});
}

TEST_F(UrlFileTest, UnopenableFilesAnswerMinusOne)
{
    const std::string link = dir.file("broken");
    ASSERT_EQ(::symlink((dir.path() + "/nowhere").c_str(), link.c_str()), 0);
    for (const std::string& path : {dir.file("missing"), link}) {
        EXPECT_EQ(CheckFileUrls(path, ""), -1) << path;
        EXPECT_EQ(CheckFileUrls(path, "anything"), -1) << path;
        EXPECT_TRUE(ListFileUrls(path, "").empty()) << path;
    }
}

TEST_F(UrlFileTest, FifoAnswersZeroWithoutBlocking)
{
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // No writer ever opens it: a blocking open would hang the test here.
    EXPECT_EQ(CheckFileUrls(fifo, ""), 0);
    EXPECT_TRUE(ListFileUrls(fifo, "").empty());
    EXPECT_EQ(CheckFileUrls(dir.path(), ""), 0) << "a directory holds no URL";
}

TEST_F(UrlFileTest, DeniedAndFailingReads)
{
    std::string content = "http://first.org/\n" + Repeat('x', 40000) + "http://second.org/\n";
    const std::string denied = Put(content, "denied.txt");
    const std::string failing = Put(content, "failing.txt");
    FailingFs fs;
    fs.denyOpen = "denied";
    fs.failReadsPast = 20000; // block 0 reads, block 1 fails

    EXPECT_EQ(CheckFileUrls(denied, "", fs), -1);
    EXPECT_TRUE(ListFileUrls(denied, "", fs).empty());

    EXPECT_EQ(CheckFileUrls(failing, "first", fs), 1) << "found before the failure";
    EXPECT_EQ(CheckFileUrls(failing, "second", fs), -1) << "failure before a passing text";
    EXPECT_EQ(ListFileUrls(failing, "", fs), Urls{"first.org/"}) << "texts collected so far";
}

// The lister asks its callback before every block after the first: answering false ends the
// read there with the texts found so far, sorted as ever; a callback that goes on, or none, lists
// the whole file.
TEST_F(UrlFileTest, ListEndsWhereKeepReadingSaysSo)
{
    // Block k starts at k * 14336: one text in block 0, one in block 1 only, one in block 3
    // only (past the end of block 2, 2048 bytes into block 3).
    std::string content = "http://zeta.org/\n" + Repeat('.', 20000) + "http://alpha.org/\n";
    content += Repeat('.', 3 * kUrlBlockStride + 2100 - content.size()) + "http://omega.org/\n";
    const std::string path = Put(content);
    struct Case
    {
        int blocks; // answers true this many times, then false
        Urls urls;
        int asked;
    };
    const Case cases[] = {
        {0, {"zeta.org/"}, 1},
        {1, {"alpha.org/", "zeta.org/"}, 2},
        {2, {"alpha.org/", "zeta.org/"}, 3},
        {100, {"alpha.org/", "omega.org/", "zeta.org/"}, 3},
    };
    for (const Case& c : cases) {
        int asked = 0;
        const std::function<bool()> keepReading = [&] { return asked++ < c.blocks; };
        EXPECT_EQ(ListFileUrls(path, "", RealFs(), keepReading), c.urls) << c.blocks;
        EXPECT_EQ(asked, c.asked) << c.blocks;
    }
    EXPECT_EQ(ListFileUrls(path, "", RealFs(), KeepReading()), ListFileUrls(path, ""));
    EXPECT_EQ(ListFileUrls(path, "", RealFs(), KeepReading()).size(), 3u);
}

// Many more texts than fit in one of the lister's storage blocks, some as long as a text can
// be, found again byte for byte and in other case: the list is every text written, once, in the
// letter case written first, sorted by the comparison; the form that calls back per text lists
// the same.
TEST_F(UrlFileTest, ListAcrossManyStorageBlocks)
{
    std::mt19937 rng(4242);
    std::vector<std::string> made;
    std::string content;
    // Texts are stored after two bytes of length, in blocks of a multiple of 1024 bytes: texts
    // of 1022 bytes fill blocks exactly; after one of 1023, a text of 1022 meets 1023 bytes free.
    const auto numbered = [&](std::size_t n, std::size_t length) {
        for (std::size_t i = 0; i < n; ++i) {
            std::string t = std::to_string(made.size()) + "/";
            t.resize(length, 'q');
            made.push_back(t);
            content += "<a href=\"http://" + t + "\">\n";
        }
    };
    numbered(1024, 1022);
    numbered(1, 1023);
    numbered(1023, 1022);
    while (content.size() < (3u << 20)) {
        std::string t;
        if (!made.empty() && rng() % 6 == 0) {
            t = made[rng() % made.size()];
            if (rng() % 2) // the same text in other letter case
                for (char& c : t)
                    if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2) c ^= 0x20;
        } else {
            const std::size_t length = rng() % 50 == 0 ? 2040 + rng() % 8 : 20 + rng() % 100;
            while (t.size() < length) t += "abcXYZ/._-0123?="[rng() % 16];
            made.push_back(t);
        }
        content += "<a href=\"http://" + t + "\">\n";
    }
    const std::string path = Put(content);
    ASSERT_GT(made.size(), 5000u);

    // What was written: the distinct texts (in other case the same text), each in its first
    // spelling; then ordered by the comparison, equal ones kept in the order written.
    Urls expected = made;
    std::stable_sort(
        expected.begin(), expected.end(),
        [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    expected.erase(std::unique(expected.begin(), expected.end(),
                               [](const std::string& a, const std::string& b) {
                                   return CompareNoCase(a, b) == 0;
                               }),
                   expected.end());
    const Urls listed = ListFileUrls(path, "");
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_TRUE(listed == expected);
    Urls each;
    ListFileUrls(path, "", [&](std::string_view t) { each.emplace_back(t); });
    EXPECT_TRUE(each == expected);
}
