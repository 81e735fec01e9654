/*
 * Checks FileReader's visit of a plain file: each URL occurrence comes with its scheme, the byte
 * offset where that scheme starts and its one-based line. Expected values come either from
 * searching the written bytes or from a single SearchUrlBlock over the whole content, so reading
 * in overlapping blocks must neither lose nor repeat an occurrence. A direct test of the line-feed
 * counter and a test of the result fields for missing, denied, failing, interrupted and directory
 * reads complete it.
 */
#include "scan/FileReader.h"
#include "scan/UrlScan.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace ferret;
using ferret::test::FailingFs;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// One reported occurrence reduced to comparable fields; the defaulted == lets whole vectors go to
// EXPECT_EQ.
struct Found
{
    std::string scheme;
    std::string text;
    std::uint64_t offset;
    std::uint64_t line;
    bool operator==(const Found&) const = default;
};

// Texts are cut to 40 bytes because they reach 2048 bytes and would flood a failure message.
std::ostream& operator<<(std::ostream& os, const Found& f)
{
    return os << "{" << f.scheme << "://" << f.text.substr(0, 40) << " @" << f.offset << " line "
              << f.line << "}";
}

// Collects occurrences in the order the reader calls back; the VisitResult is copied out only when
// a pointer is given.
std::vector<Found> Visit(const std::string& path, std::string_view substring,
                         VisitResult* result = nullptr, FileAccess& fs = RealFs(),
                         const KeepReading& keepReading = {})
{
    std::vector<Found> found;
    const VisitResult r = FileReader().Visit(
        path, substring,
        [&](const UrlOccurrence& o) {
            // Plain files are visited here, so no container or encoding may be reported for any
            // occurrence.
            EXPECT_TRUE(o.containers.empty());
            EXPECT_TRUE(o.encoding.empty());
            found.push_back({o.scheme, o.text, o.offset, o.line});
        },
        fs, keepReading);
    if (result) *result = r;
    return found;
}

std::uint64_t LineAt(const std::string& content, std::size_t offset)
{
    return 1 +
           static_cast<std::uint64_t>(std::count(content.begin(), content.begin() + offset, '\n'));
}

// Puts `bytes` into `content` at `at`.
void Place(std::string& content, std::size_t at, const std::string& bytes)
{
    // The length of `content` stays the same only while `bytes` fit before its end.
    content.replace(at, bytes.size(), bytes);
}

// Filler of `size` bytes: underscores (no scheme character) with a line feed every 97 bytes.
std::string Filler(std::size_t size)
{
    std::string content(size, '_');
    // Line feeds at 96, 193, …: lines of 96 underscores, far below the cap on a text.
    for (std::size_t i = 96; i < size; i += 97) content[i] = '\n';
    return content;
}

class VisitTest : public ::testing::Test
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

} // namespace

// Each URL expected, in order, is looked up in the file's bytes as written (scheme, "://",
// text, then a stop byte): its offset and line are where that search finds it.
TEST_F(VisitTest, OffsetsAndLinesMatchTheBytes)
{
    struct Expected
    {
        std::string scheme;
        std::string text;
    };
    struct Case
    {
        const char* what;
        std::string content;
        const char* substring;
        std::vector<Expected> urls;
    };
    const std::string longText(2046, 't');
    std::string acrossStride = Filler(20000);
    // Separator at 14304 in block 0; the 75-byte text runs from 14307 to 14382, across the start
    // of block 1.
    Place(acrossStride, 14300, "http://across.example/" + std::string(60, 'a') + "\n");
    std::string inOverlap = Filler(20000);
    Place(inOverlap, 15000, "https://overlap.example/b\n");
    // This separator is at 15503; its 1214-byte text ends at 16717, past block 0's end at 16384.
    Place(inOverlap, 15500, "ftp://later.example/" + std::string(1200, 'c') + "\n");
    std::string leftToNext = Filler(20000);
    // Block 0 ends at 16384 inside this text, whose separator lies in its last 2048 bytes: only
    // block 1 (from 14336) sees it whole, and its scheme lies before block 1.
    Place(leftToNext, 14331, "https://" + longText + "\n");
    std::string manyBlocks = Filler(100000);
    // About 33 URLs, every 3001 bytes, spread over several 14336-byte strides.
    for (std::size_t at = 500; at + 40 < manyBlocks.size(); at += 3001)
        Place(manyBlocks, at, "http://h" + std::to_string(at) + ".example/\n");
    const Case cases[] = {
        {"scheme counted in the offset",
         "see https://a.example/x\n",
         "",
         {{"https", "a.example/x"}}},
        {"lines, repeats and no scheme",
         "one\ntwo ://bare.example\n\nhttp://a.example\nhttp://a.example\r\n",
         "",
         {{"", "bare.example"}, {"http", "a.example"}, {"http", "a.example"}}},
        {"a long digit run is no scheme", "9http://x.example/\n", "", {{"http", "x.example/"}}},
        {"text across 14336",
         acrossStride,
         "",
         {{"http", "across.example/" + std::string(60, 'a')}}},
        {"texts in the overlap once",
         inOverlap,
         "",
         {{"https", "overlap.example/b"}, {"ftp", "later.example/" + std::string(1200, 'c')}}},
        {"text left to the next block, scheme before it", leftToNext, "", {{"https", longText}}},
        {"many blocks", manyBlocks, "", {}},
        {"filter keeps only passing texts",
         "http://a.example/x\nhttp://b.example/y\nhttps://c.example/x\n",
         "/x",
         {{"http", "a.example/x"}, {"https", "c.example/x"}}},
    };
    for (const Case& c : cases) {
        std::vector<Expected> urls = c.urls;
        // An empty list stands only for the many-blocks case; every other case names at least one
        // URL.
        if (urls.empty()) // many blocks: every text placed
            for (std::size_t at = 500; at + 40 < manyBlocks.size(); at += 3001)
                urls.push_back({"http", "h" + std::to_string(at) + ".example/"});
        std::vector<Found> expected;
        std::size_t from = 0;
        for (const Expected& u : urls) {
            const std::string written = u.scheme + "://" + u.text;
            std::size_t at = from;
            // A match followed by a URL character is only the prefix of a longer text, so the
            // search goes on from the next byte.
            for (;; ++at) {
                at = c.content.find(written, at);
                ASSERT_NE(at, std::string::npos) << c.what;
                const std::size_t end = at + written.size();
                // The end of the data ends a text just as a stop byte does.
                if (end == c.content.size() ||
                    !IsUrlChar(static_cast<unsigned char>(c.content[end])))
                    break;
            }
            expected.push_back({u.scheme, u.text, at, LineAt(c.content, at)});
            // The next search starts after this match, so a repeated text such as "a.example" maps
            // to its successive places in order.
            from = at + written.size();
        }
        VisitResult result;
        EXPECT_EQ(Visit(Put(c.content), c.substring, &result), expected) << c.what;
        EXPECT_TRUE(result.readable) << c.what;
        EXPECT_FALSE(result.interrupted) << c.what;
        // The reader must have gone through every byte, not stopped early.
        EXPECT_EQ(result.bytesRead, c.content.size()) << c.what;
    }
}

// On files of many short texts, read in overlapping blocks, the visit finds what one search of
// the whole file at once finds: every place once, with its scheme, offset and line.
TEST_F(VisitTest, BlocksFindWhatOneWholeSearchFinds)
{
    std::mt19937 random(23);
    const std::string alphabet = "://ab.Hh1+-\n \"";
    for (int round = 0; round < 20; ++round) {
        // 20000 to 59999 bytes, spanning two to five blocks.
        std::string content(20000 + random() % 40000, 'a');
        for (char& c : content) c = alphabet[random() % alphabet.size()];
        // A line feed at least every 300 bytes keeps each text below the cap.
        for (std::size_t i = 0; i < content.size(); i += 1 + random() % 300) content[i] = '\n';
        for (std::size_t i = 0; i + 3 < content.size(); i += 1 + random() % 100)
            content.replace(i, 3, "://");
        const auto* data = reinterpret_cast<const unsigned char*>(content.data());
        std::vector<Found> expected;
        // The whole content searched as one final block, so no text is left over for a later
        // block.
        SearchUrlBlock(data, content.size(), false, [&](std::string_view text) {
            // The text view points into `data`, three bytes past its separator.
            const auto* separator = reinterpret_cast<const unsigned char*>(text.data()) - 3;
            const std::string_view scheme = SchemeBefore(separator, data);
            // The offset is that of the scheme's first byte, or of the separator when there is no
            // scheme.
            const auto at = static_cast<std::size_t>(separator - data) - scheme.size();
            expected.push_back({std::string(scheme), std::string(text), at, LineAt(content, at)});
            return true;
        });
        // Guards against a round so sparse that the comparison proves little.
        ASSERT_GT(expected.size(), 100u);
        EXPECT_EQ(Visit(Put(content), ""), expected) << "round " << round;
    }
}

// The counter behind every line number takes whole vector steps, many at a time, and a tail:
// each length and start around those edges, and runs of line feeds long enough to fill the
// per-byte counts.
TEST(LineFeedCount, AgreesWithAPlainCountAtEveryEdge)
{
    std::mt19937 random(7);
    std::string mixed(300000, 'a');
    for (char& c : mixed) c = random() % 8 == 0 ? '\n' : 'a';
    const std::string all(300000, '\n');
    for (const std::string* content : std::vector<const std::string*>{&mixed, &all}) {
        const auto* data = reinterpret_cast<const unsigned char*>(content->data());
        // Starts 1 and 31 put the data off any 32-byte alignment.
        for (std::size_t start : {0, 1, 31}) {
            for (std::size_t length : {0, 1, 31, 32, 33, 255 * 32 - 1, 255 * 32, 255 * 32 + 1,
                                       2 * 255 * 32 + 17, 299000}) {
                // The reference is a plain byte-by-byte count over the same range.
                const auto expected = static_cast<std::uint64_t>(
                    std::count(data + start, data + start + length, '\n'));
                EXPECT_EQ(detail::CountLineFeeds(data + start, data + start + length), expected)
                    << "start " << start << " length " << length;
            }
        }
    }
}

TEST_F(VisitTest, UnreadableInterruptedAndOtherFiles)
{
    VisitResult result;
    EXPECT_TRUE(Visit(dir.file("missing"), "", &result).empty());
    EXPECT_FALSE(result.readable);
    // A missing file is unreadable, and the open's errno is kept.
    EXPECT_EQ(result.error, ENOENT);

    const std::string content = Filler(40000) + "http://late.example/\n";
    const std::string path = Put(content);
    FailingFs denied;
    denied.denyOpen = "f.bin";
    EXPECT_TRUE(Visit(path, "", &result, denied).empty());
    EXPECT_FALSE(result.readable);
    EXPECT_EQ(result.error, EACCES);

    FailingFs failing;
    failing.failReadsPast = 20000;
    EXPECT_TRUE(Visit(path, "", &result, failing).empty());
    EXPECT_FALSE(result.readable);
    EXPECT_EQ(result.error, EIO);
    // Only the first 16384-byte block is read before reads past 20000 fail, and bytesRead counts
    // just that block; the URL after byte 40000 is never reached.
    EXPECT_EQ(result.bytesRead, kUrlBlockSize);

    int asked = 0;
    // ++asked < 2 answers true before block 1 and false before block 2 (from 28672), which holds
    // the URL at 40000, so nothing is found and the read counts as interrupted, not failed.
    EXPECT_TRUE(Visit(path, "", &result, RealFs(), [&] { return ++asked < 2; }).empty());
    EXPECT_TRUE(result.readable);
    EXPECT_TRUE(result.interrupted);

    // A directory opens but yields no bytes: readable, with zero bytes read.
    EXPECT_TRUE(Visit(dir.path(), "", &result).empty());
    EXPECT_TRUE(result.readable);
    EXPECT_EQ(result.bytesRead, 0u);
}
