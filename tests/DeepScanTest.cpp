#include "scan/deep/DeepScan.h"
#include "scan/FileReader.h"
#include "scan/Scan.h"
#include "scan/UrlScan.h"
#include "scan/deep/Utf16Scan.h"
#include "tests/FailingFs.h"
#include "tests/RecordingSink.h"
#include "tests/Sanitizers.h"
#include "tests/TestUtil.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::FailingFs;
using ferret::test::TempDir;
using ferret::test::WriteFile;
using Urls = std::vector<std::string>;

namespace {

// ---- fixtures, made with libarchive's writer and zlib ----

enum class Filter
{
    None,
    Gzip,
    Bzip2,
    Xz,
    Zstd,
    Compress, // .Z
    Lz4,
    Lzip
};

struct Member
{
    std::string name;
    std::string bytes;
};

la_ssize_t AppendTo(archive*, void* out, const void* buf, size_t n)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
}

// An archive of `format` (ARCHIVE_FORMAT_ZIP, _TAR_USTAR or _RAW for a bare stream) holding
// `members`, compressed as a whole with `filter`.
std::string Pack(int format, Filter filter, const std::vector<Member>& members)
{
    archive* a = archive_write_new();
    switch (filter) {
    case Filter::None:
        break;
    case Filter::Gzip:
        archive_write_add_filter_gzip(a);
        break;
    case Filter::Bzip2:
        archive_write_add_filter_bzip2(a);
        break;
    case Filter::Xz:
        archive_write_add_filter_xz(a);
        break;
    case Filter::Zstd:
        archive_write_add_filter_zstd(a);
        break;
    case Filter::Compress:
        archive_write_add_filter_compress(a);
        break;
    case Filter::Lz4:
        archive_write_add_filter_lz4(a);
        break;
    case Filter::Lzip:
        archive_write_add_filter_lzip(a);
        break;
    }
    EXPECT_EQ(archive_write_set_format(a, format), ARCHIVE_OK) << archive_error_string(a);
    archive_write_set_bytes_in_last_block(a, 1);
    std::string out;
    EXPECT_EQ(archive_write_open(a, &out, nullptr, AppendTo, nullptr), ARCHIVE_OK);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        EXPECT_EQ(archive_write_data(a, m.bytes.data(), m.bytes.size()),
                  static_cast<la_ssize_t>(m.bytes.size()));
        archive_entry_free(e);
    }
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
    return out;
}

std::string Compress(Filter filter, const std::string& bytes)
{
    return Pack(ARCHIVE_FORMAT_RAW, filter, {{"data", bytes}});
}
std::string Zip(const std::vector<Member>& members)
{
    return Pack(ARCHIVE_FORMAT_ZIP, Filter::None, members);
}
std::string Tar(const std::vector<Member>& members, Filter filter = Filter::None)
{
    return Pack(ARCHIVE_FORMAT_TAR_USTAR, filter, members);
}

// A PDF file whose one content stream is `text`, Flate-compressed.
std::string Pdf(const std::string& text)
{
    uLongf size = compressBound(text.size());
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    z.resize(size);
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Length " +
           std::to_string(z.size()) + " /Filter /FlateDecode >>\nstream\r\n" + z +
           "\nendstream\nendobj\n3 0 obj\n<< /Length 20 >>\nstream\nplain stream bytes\nendstream\n"
           "endobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// `ascii` as UTF-16 of the given byte order, with a byte-order mark when asked.
std::string Utf16(const std::string& ascii, bool little, bool bom)
{
    std::string out;
    if (bom) out = little ? "\xff\xfe" : "\xfe\xff";
    for (char c : ascii) {
        out += little ? c : '\0';
        out += little ? '\0' : c;
    }
    return out;
}

bool Holds(const std::string& bytes, const std::string& part)
{
    return bytes.find(part) != std::string::npos;
}

std::string Noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 26 + 'a');
    return s;
}

} // namespace

// Each kind of container, its URL invisible to the raw read: found deep, listed deep, and the
// substring still decides.
TEST(DeepScan, EachContainerKindIsSearched)
{
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Some text that compresses well. ";
    text += "Visit <http://example.org/deep/page> for more.\n";
    const std::string docxBody = "<w:document><w:body><w:hyperlink r:id=\"x\"/>"
                                 "<w:t>https://example.org/deep/page</w:t></w:body></w:document>";
    struct Case
    {
        const char* kind;
        std::string bytes;
    };
    const Case cases[] = {
        {"gzip", Compress(Filter::Gzip, text)},
        {"bzip2", Compress(Filter::Bzip2, text)},
        {"xz", Compress(Filter::Xz, text)},
        {"zstd", Compress(Filter::Zstd, text)},
        {"zip", Zip({{"a.txt", "nothing here"}, {"b.txt", text}})},
        {"docx", Zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", docxBody}})},
        {"tar", Tar({{"a.txt", Noise(3000, 1)}, {"b.txt", Utf16(text, true, true)}})},
        {"tar.gz", Tar({{"a.txt", Noise(3000, 2)}, {"b.txt", text}}, Filter::Gzip)},
        {"Z", Compress(Filter::Compress, text)},
        // lz4 leaves a text seen once as it is: a gzip inside hides it.
        {"lz4", Compress(Filter::Lz4, Compress(Filter::Gzip, text))},
        {"lz", Compress(Filter::Lzip, text)},
        {"tar.Z", Tar({{"a.txt", Noise(3000, 4)}, {"b.txt", text}}, Filter::Compress)},
        // A cpio keeps its members as they are: a gzip member hides the text.
        {"cpio", Pack(ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, Filter::None,
                      {{"b.gz", Compress(Filter::Gzip, text)}})},
        {"cpio odc",
         Pack(ARCHIVE_FORMAT_CPIO_POSIX, Filter::None, {{"b.gz", Compress(Filter::Gzip, text)}})},
        {"cpio.Z", Pack(ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, Filter::Compress, {{"b.txt", text}})},
        {"pdf", Pdf("BT /F1 12 Tf (" + text + ") Tj ET")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = dir.file(std::string("file.") + c.kind);
        WriteFile(path, c.bytes);
        // The tar holds the text as UTF-16, which only a deep read sees; the others hide it by
        // compression.
        ASSERT_FALSE(Holds(c.bytes, "://"));
        EXPECT_EQ(CheckFileUrls(path, ""), 0);
        EXPECT_EQ(CheckFileUrlsDeep(path, ""), 1);
        EXPECT_EQ(CheckFileUrlsDeep(path, "deep/page"), 1);
        EXPECT_EQ(CheckFileUrlsDeep(path, "elsewhere"), 0);
        EXPECT_EQ(ListFileUrlsDeep(path, ""), Urls{"example.org/deep/page"});
        EXPECT_EQ(ListFileUrlsDeep(path, "elsewhere"), Urls{});
    }
}

// Levels: each compression and each archive is one; three are opened, a fourth is not.
TEST(DeepScan, NestingStopsAfterThreeLevels)
{
    const std::string text = "at http://example.org/nested\n" + Noise(200, 3);
    const auto gz = [](const std::string& b) { return Compress(Filter::Gzip, b); };
    const auto zip = [](const std::string& b) { return Zip({{"inner", b}}); };
    struct Case
    {
        const char* name;
        std::string bytes;
        int found;
    };
    const Case cases[] = {
        {"gz", gz(text), 1},
        {"gz gz gz", gz(gz(gz(text))), 1},
        {"gz gz gz gz", gz(gz(gz(gz(text)))), 0},
        {"zip zip zip", zip(zip(zip(text))), 1},
        {"zip zip zip zip", zip(zip(zip(zip(text)))), 0},
        {"zip tar.gz", zip(Tar({{"t", text}}, Filter::Gzip)), 1},
        // The tar itself is the third level: its bytes are searched, it is not opened.
        {"zip zip tar.gz", zip(zip(Tar({{"t", text}}, Filter::Gzip))), 1},
        {"zip zip zip tar.gz", zip(zip(zip(Tar({{"t", text}}, Filter::Gzip)))), 0},
        {"tar.gz", Tar({{"t", Compress(Filter::Zstd, text)}}, Filter::Gzip), 1},
        {"tar.xz tar.gz", Tar({{"t", Tar({{"u", gz(text)}}, Filter::Gzip)}}, Filter::Xz), 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(Holds(c.bytes, "://"));
        WriteFile(dir.file("f"), c.bytes);
        EXPECT_EQ(CheckFileUrlsDeep(dir.file("f"), ""), c.found);
        EXPECT_EQ(ListFileUrlsDeep(dir.file("f"), "").size(), std::size_t(c.found));
    }
}

TEST(DeepScan, Utf16TextsInEitherByteOrder)
{
    const std::string text = "go to <https://example.org/wide?q=1> now";
    TempDir dir;
    for (bool little : {true, false}) {
        for (bool bom : {true, false}) {
            SCOPED_TRACE(std::string(little ? "LE" : "BE") + (bom ? " with BOM" : ""));
            // At an odd offset too: nothing but the bytes decides.
            for (const std::string& prefix : {std::string(), std::string("x")}) {
                const std::string bytes = prefix + Utf16(text, little, bom);
                WriteFile(dir.file("u"), bytes);
                EXPECT_EQ(CheckFileUrls(dir.file("u"), ""), 0);
                EXPECT_EQ(CheckFileUrlsDeep(dir.file("u"), "wide"), 1);
                EXPECT_EQ(ListFileUrlsDeep(dir.file("u"), ""), Urls{"example.org/wide?q=1"});
                const std::string packed = Compress(Filter::Gzip, bytes);
                WriteFile(dir.file("u.gz"), packed);
                EXPECT_EQ(ListFileUrlsDeep(dir.file("u.gz"), ""), Urls{"example.org/wide?q=1"});
            }
        }
    }
    // Raw files without --deep keep their answers: a UTF-16 text is no text there.
    WriteFile(dir.file("u"), Utf16(text, true, true));
    EXPECT_EQ(ListFileUrls(dir.file("u"), ""), Urls{});
}

// The stop rule and the cap of byte texts, applied to 16-bit units.
TEST(Utf16UrlSearch, StopUnitsAndCap)
{
    const auto le = [](const std::string& s) { return Utf16(s, true, false); };
    struct Case
    {
        std::string bytes;
        Urls texts;
    };
    const std::string a2047(2047, 'a'), a2048(2048, 'a');
    const Case cases[] = {
        {le("x://host/p q"), {"host/p q"}},
        {le("x://host\"rest"), {"host"}},
        {le("x://host~"), {"host"}},
        {le("x://ho") + "\x01\x01" + le("st"), {"ho"}},   // a unit with a high byte
        {le("x://") + "\x80" + std::string(1, '\0'), {}}, // not an ASCII URL character
        {le("x://" + a2047 + "\n"), {a2047}},             // the longest text a stop ends
        {le("x://" + a2048 + "\n"), {}},
        {le("x://" + a2048), {a2048}}, // the longest that runs to the end
        {le("x://" + a2048 + "a"), {}},
        {le("a://b c://d"), {"b c://d"}},    // a separator inside a text
        {std::string(":\0/\0/\0ab", 8), {}}, // bytes, not units, after it
    };
    for (const Case& c : cases) EXPECT_EQ(FindUtf16UrlTexts(c.bytes), c.texts) << c.bytes.size();
}

// However the stream is cut into pieces, the same texts are found.
TEST(Utf16UrlSearch, PiecesDoNotChangeTheTexts)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const std::size_t n = rng() % (round % 4 == 0 ? 300000 : 5000);
        while (bytes.size() < n) {
            const unsigned r = rng() % 100;
            if (r < 3)
                bytes += Utf16("://", rng() % 2, false);
            else if (r < 5)
                bytes += Utf16(std::string(rng() % 2100, 'q'), true, false);
            else if (r < 40)
                bytes += static_cast<char>('a' + rng() % 3);
            else if (r < 80)
                bytes += '\0';
            else
                bytes += static_cast<char>(rng() % 256);
        }
        const Urls whole = FindUtf16UrlTexts(bytes);
        Urls pieces;
        Utf16UrlSearch search([&](std::string_view t) {
            pieces.emplace_back(t);
            return true;
        });
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t k = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 70000);
            search.Feed(reinterpret_cast<const unsigned char*>(bytes.data()) + at, k);
            at += k;
        }
        search.Finish();
        ASSERT_EQ(pieces, whole) << "round " << round;
    }
}

// The scheme of a 16-bit text is read back in the same units, also where its units lie in the
// part of the stream the search keeps from the piece before: at every offset around that
// point, in both byte orders, a scheme of 32 units is taken whole and one of 33 is none.
TEST(Utf16UrlSearch, SchemesReadBackAcrossTheKeptBytes)
{
    const std::string s32 = "s" + std::string(31, 'x'), s33 = s32 + "x";
    EXPECT_EQ(FindUtf16SchemedTexts(Utf16("HTTP://a.example b", true, true) +
                                    Utf16("(git+ssh://b.example)", false, false) +
                                    Utf16("1.://c.example\n", true, false)),
              (Urls{"HTTP://a.example b", "git+ssh://b.example)", "c.example"}));
    // The first search of the buffer decides the separators up to about this offset. The
    // separator starts at `at`, at even offsets as text in 16-bit units is stored.
    constexpr std::size_t kFirstSearchEnd = 64 * 1024 - 2 * kUrlTextCap;
    for (const bool little : {true, false})
        for (std::size_t at = kFirstSearchEnd - 100; at < kFirstSearchEnd + 100; at += 2)
            for (const std::string& scheme : {s32, s33}) {
                const std::string url = Utf16(scheme + "://host/x\n", little, false);
                std::string bytes(at - 2 * scheme.size(), '\xff');
                bytes += url + std::string(6000, '\xff');
                ASSERT_EQ(FindUtf16SchemedTexts(bytes),
                          Urls{(scheme == s32 ? s32 + "://" : "") + "host/x"})
                    << little << " " << at << " " << scheme.size();
            }
}

// Deep, each stream's texts come with the scheme written before them in that stream and
// encoding: a compressed stream (a scheme across its block boundary), archive members, 16-bit
// text; the page that ferret-scan --html writes links them with those schemes.
TEST(DeepScan, SchemesOfEachStream)
{
    TempDir dir;
    std::string boundary = "x://\"";
    boundary.resize(kUrlBlockStride - 3, ' ');
    boundary += "git+ssh://across.example/\n" + std::string(3000, ' ');
    struct Case
    {
        std::string what, bytes;
        std::vector<SchemedUrl> urls;
    };
    const Case cases[] = {
        {"gzip", Compress(Filter::Gzip, boundary), {{"across.example/", "git+ssh"}}},
        {"zip",
         Zip({{"a", "ftp://z.example/a\n"}, {"b", Utf16("javascript://u.example\n", false, true)}}),
         {{"u.example", "javascript"}, {"z.example/a", "ftp"}}},
        {"tar.xz", Tar({{"t", "<HTTPS://t.example/>"}}, Filter::Xz), {{"t.example/", "HTTPS"}}},
        {"utf-16", Utf16("see file://f.example/x\n", true, true), {{"f.example/x", "file"}}},
    };
    const FileReader deep(ReadOptions{.deep = true, .limits = {}});
    for (const Case& c : cases) {
        const std::string file = dir.file(c.what);
        WriteFile(file, c.bytes);
        EXPECT_EQ(deep.ListWithSchemes(file, ""), c.urls) << c.what;
        std::vector<std::string> texts;
        for (const SchemedUrl& url : c.urls) texts.push_back(url.text);
        EXPECT_EQ(deep.List(file, ""), texts) << c.what;
    }
}

// A decompressed stream is searched as a file of the same bytes is: the texts of a large
// stream are those of the raw read of its content, blocks and overlaps included.
TEST(DeepScan, DecompressedStreamReadsAsTheSameFile)
{
    std::mt19937 rng(9);
    std::string content;
    while (content.size() < 200000) {
        const unsigned r = rng() % 100;
        if (r < 2)
            content += "://";
        else if (r < 4)
            content += std::string(rng() % 2200, 'h');
        else
            content += static_cast<char>(r < 60 ? 'a' + rng() % 26 : " \n\"/.:"[rng() % 6]);
    }
    TempDir dir;
    WriteFile(dir.file("plain"), content);
    WriteFile(dir.file("packed"), Compress(Filter::Xz, content));
    EXPECT_EQ(ListFileUrlsDeep(dir.file("packed"), ""), ListFileUrls(dir.file("plain"), ""));
}

// Caps: a member is read up to its cap, the file up to its own; the rest is not searched.
TEST(DeepScan, CapsEndTheRead)
{
    const std::string late = std::string(3 << 20, '\0') + "http://example.org/late\n";
    const std::string next = Compress(Filter::Gzip, "http://example.org/next\n");
    TempDir dir;
    WriteFile(dir.file("late.gz"), Compress(Filter::Gzip, late));
    WriteFile(dir.file("late.zip"), Zip({{"a", late}, {"b", next}}));
    WriteFile(dir.file("late.tar.gz"), Tar({{"a", late}, {"b", next}}, Filter::Gzip));
    DeepLimits small;
    small.memberBytes = 2 << 20;
    // A member is cut at its cap; the members after it are still read, also in a compressed
    // tar, which is passed over as it is read.
    EXPECT_EQ(ListFileUrlsDeep(dir.file("late.zip"), "", RealFs(), small),
              Urls{"example.org/next"});
    EXPECT_EQ(ListFileUrlsDeep(dir.file("late.zip"), ""),
              (Urls{"example.org/late", "example.org/next"}));
    EXPECT_EQ(ListFileUrlsDeep(dir.file("late.tar.gz"), "next", RealFs(), small),
              Urls{"example.org/next"});
    // A bare compressed stream is one whole: only the file's cap cuts it.
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("late.gz"), "", RealFs(), small), 1);
    small = DeepLimits();
    small.fileBytes = 1 << 20;
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("late.gz"), "", RealFs(), small), 0);
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("late.gz"), ""), 1);

    // Members past the count are not looked at.
    std::vector<Member> many;
    for (int i = 0; i < 20; ++i) many.push_back({"m" + std::to_string(i), Noise(100, i)});
    many.push_back({"last", "http://example.org/last"});
    WriteFile(dir.file("many.zip"), Zip(many));
    small = DeepLimits();
    small.members = 20;
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("many.zip"), "", RealFs(), small), 0);
    small.members = 21;
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("many.zip"), "", RealFs(), small), 1);
}

// A bomb: a small file that expands to far more than any cap, at several levels. It ends fast,
// in little memory (measured on ferret-scan, the program that users run), and what lies
// before the caps is still found.
TEST(DeepScan, ZipBombEndsQuicklyInBoundedMemory)
{
    // 1 GiB of zeros (~32 KiB as zstd), then gzip, then sixteen copies in a zip, twice.
    const std::string zeros(1 << 20, '\0');
    std::string inner;
    {
        archive* a = archive_write_new();
        archive_write_add_filter_zstd(a);
        archive_write_set_format_raw(a);
        archive_write_set_bytes_in_last_block(a, 1);
        archive_write_open(a, &inner, nullptr, AppendTo, nullptr);
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, "zeros");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_write_header(a, e);
        archive_write_data(a, "http://example.org/first\n", 25);
        for (int i = 0; i < 1024; ++i) archive_write_data(a, zeros.data(), zeros.size());
        archive_entry_free(e);
        archive_write_close(a);
        archive_write_free(a);
    }
    std::vector<Member> copies;
    for (int i = 0; i < 16; ++i) copies.push_back({"part" + std::to_string(i), inner});
    const std::string bomb = Zip({{"a.zip", Zip(copies)}, {"b.zip", Zip(copies)}});
    EXPECT_LT(bomb.size(), std::size_t(1) << 20);
    TempDir dir;
    WriteFile(dir.file("bomb.zip"), bomb);

    // Processor time, not wall time: tests that run at once on a small machine stretch the
    // latter many times over.
    const auto cpuSeconds = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double start = cpuSeconds();
    EXPECT_EQ(ListFileUrlsDeep(dir.file("bomb.zip"), ""), Urls{"example.org/first"});
    // No text passes: everything up to the caps is read.
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("bomb.zip"), "nowhere"), 0);
    const double seconds = cpuSeconds() - start;
    EXPECT_LT(seconds, FERRET_ASAN ? 30.0 : 5.0); // loose: well under a second in a release build

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        execl(FERRET_SCAN_EXE, FERRET_SCAN_EXE, "--deep", "--urls", dir.file("bomb.zip").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#if !FERRET_ASAN // its shadow memory alone is more
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB";
#endif
}

// Damage ends the part it is in; what was found before it counts, other members are still
// read, and the file is not unreadable.
TEST(DeepScan, DamagedContentIsNotAnUnreadableFile)
{
    TempDir dir;
    const std::string early =
        "http://example.org/early\n" + Noise(300000, 5) + "http://example.org/after-the-cut\n";
    const std::string tgz = Tar({{"a", early}, {"b", "http://example.org/b"}}, Filter::Gzip);
    WriteFile(dir.file("cut.tgz"), tgz.substr(0, tgz.size() / 2));
    EXPECT_EQ(ListFileUrlsDeep(dir.file("cut.tgz"), ""), Urls{"example.org/early"});
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("cut.tgz"), "early"), 1);
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("cut.tgz"), "b"), 0);

    // A member whose compressed bytes are spoilt, before one that is whole.
    std::string zip = Zip(
        {{"bad", Noise(5000, 6) + "http://example.org/bad"}, {"good", "http://example.org/good"}});
    const std::size_t data = zip.find("bad") + 3;
    for (std::size_t i = data + 100; i < data + 400; ++i) zip[i] = static_cast<char>(0xff);
    WriteFile(dir.file("bad.zip"), zip);
    EXPECT_EQ(ListFileUrlsDeep(dir.file("bad.zip"), ""), Urls{"example.org/good"});
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("bad.zip"), "bad"), 0);

    // Only a file that cannot be read itself is unreadable.
    const std::string gz = Compress(Filter::Gzip, Noise(100000, 7));
    WriteFile(dir.file("x.gz"), gz);
    FailingFs fs;
    fs.failReadsPast = 1000;
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("x.gz"), "", fs), -1);
    fs.denyOpen = "x.gz";
    EXPECT_EQ(CheckFileUrlsDeep(dir.file("x.gz"), "", fs), -1);
    // Not a container although it starts like one: searched as bytes, no harm done.
    WriteFile(dir.file("fake.gz"), "\x1f\x8b not really http://example.org/fake");
    EXPECT_EQ(ListFileUrlsDeep(dir.file("fake.gz"), ""), Urls{"example.org/fake"});
}

// The file itself read again for what it holds: a read that fails then makes the file
// unreadable, as a failure of the first read does, not a file without a URL.
TEST(DeepScan, AReadOfTheFileFailingInTheDeepPassIsUnreadable)
{
    // Fails every pread after the first `good` ones: the raw read of a small file takes two
    // (its bytes, then the end), so the read for its content is the one that fails.
    struct LaterReadsFail : FileAccess
    {
        int good = 2;
        ssize_t pread(int fd, void* buf, size_t count, off_t offset) override
        {
            if (good-- > 0) return FileAccess::pread(fd, buf, count, offset);
            errno = EIO;
            return -1;
        }
    };
    TempDir dir;
    const std::string url = "http://example.org/inside\n";
    const std::pair<const char*, std::string> files[] = {
        {"a.gz", Compress(Filter::Gzip, url)},
        {"a.zip", Zip({{"x", url}})},
        {"a.pdf", Pdf(url)},
    };
    for (const auto& [name, bytes] : files) {
        WriteFile(dir.file(name), bytes);
        EXPECT_EQ(CheckFileUrlsDeep(dir.file(name), ""), 1) << name;
        LaterReadsFail fs;
        EXPECT_EQ(CheckFileUrlsDeep(dir.file(name), "", fs), -1) << name;
        EXPECT_LT(fs.good, 0) << name << ": the content was read";
    }
}

// The scan lists a file once by its own path, whatever it holds; without deep, a tree gives the
// answers of the raw read, file by file.
TEST(DeepScan, TreeScanWithAndWithoutDeep)
{
    TempDir dir;
    const std::string url = "http://example.org/x\n";
    WriteFile(dir.file("plain.txt"), url);
    WriteFile(dir.file("a.gz"), Compress(Filter::Gzip, url));
    WriteFile(dir.file("many.zip"),
              Zip({{"1", url}, {"2", url}, {"3", Compress(Filter::Xz, url)}}));
    WriteFile(dir.file("wide.txt"), Utf16(url, false, true));
    WriteFile(dir.file("none.zip"), Zip({{"1", "nothing"}}));
    WriteFile(dir.file("sub/deeper.tar"), Tar({{"x", url}}));
    for (unsigned jobs : {1u, 3u}) {
        test::RecordingSink raw, deep;
        raw.Scan(dir.path(), {.jobs = jobs, .fs = &RealFs(), .reader = FileReader()});
        deep.Scan(dir.path(), {.jobs = jobs,
                               .fs = &RealFs(),
                               .reader = FileReader(ReadOptions{.deep = true, .limits = {}})});
        std::sort(raw.listed.begin(), raw.listed.end());
        std::sort(deep.listed.begin(), deep.listed.end());
        EXPECT_TRUE(raw.unreadable.empty());
        EXPECT_TRUE(deep.unreadable.empty());
        // The tar stores its member as it is: the raw read sees it.
        EXPECT_EQ(raw.listed, (Urls{dir.file("plain.txt"), dir.file("sub/deeper.tar")}));
        EXPECT_EQ(deep.listed, (Urls{dir.file("a.gz"), dir.file("many.zip"), dir.file("plain.txt"),
                                     dir.file("sub/deeper.tar"), dir.file("wide.txt")}));
    }
}

TEST(FerretScanDeep, OptionReachesTreeAndUrls)
{
    TempDir dir;
    WriteFile(dir.file("tree/a.gz"), Compress(Filter::Gzip, "https://example.org/gz\n"));
    WriteFile(dir.file("tree/b.txt"), "http://example.org/plain\n");
    WriteFile(dir.file("docs.zip"), Zip({{"x", "http://b.example/1\nhttp://A.example/2\n"},
                                         {"y", Utf16("http://a.example/2", true, true)}}));
    const std::string exe =
        std::string("'") + FERRET_SCAN_EXE + "' --templates '" + dir.file("T.dat") + "' ";
    int status = -1;
    EXPECT_EQ(test::RunCommand(exe + "'" + dir.file("tree") + "'", &status),
              dir.file("tree/b.txt") + "\n");
    EXPECT_EQ(status, 0);
    const std::string deep =
        test::RunCommand(exe + "--deep --jobs 2 '" + dir.file("tree") + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Holds(deep, dir.file("tree/a.gz") + "\n") && Holds(deep, dir.file("tree/b.txt")));
    // The HTML export reads each listed file again, deep as well.
    test::RunCommand(exe + "--deep --jobs 1 --html '" + dir.file("out.html") + "' '" +
                         dir.file("tree") + "'",
                     &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Holds(test::ReadFile(dir.file("out.html")),
                      "<li><a href=\"https://example.org/gz\" target=\"_blank\">example.org/gz<"));
    EXPECT_EQ(test::RunCommand(exe + "--urls '" + dir.file("docs.zip") + "'", &status), "");
    EXPECT_EQ(test::RunCommand(exe + "--deep --urls '" + dir.file("docs.zip") + "'", &status),
              "A.example/2\nb.example/1\n");
    EXPECT_TRUE(Holds(test::RunCommand(exe + "--help"), "--deep"));
}

// The caller is asked between pieces, decompressed ones included, and ends the read at once.
TEST(DeepScan, BetweenPiecesTheCallerCanEndTheRead)
{
    TempDir dir;
    WriteFile(dir.file("big.gz"),
              Compress(Filter::Gzip, std::string(8 << 20, 'x') + "\nhttp://example.org/end\n"));
    ScannedFile file;
    int asked = 0;
    const std::function<bool()> between = [&] { return ++asked < 5; };
    EXPECT_EQ(CheckFileUrlsDeep(file, file.open(dir.file("big.gz")), "", between),
              kCheckInterrupted);
    EXPECT_EQ(asked, 5);
    ScannedFile again;
    const std::function<bool()> always = [&] { return ++asked > 0; };
    EXPECT_EQ(CheckFileUrlsDeep(again, again.open(dir.file("big.gz")), "", always), 1);
    EXPECT_GT(asked, 5 + 100); // 8 MiB in pieces of 64 KiB
}

namespace {

// A zip as a streaming writer makes it: each entry deflated, its sizes in a descriptor after
// the data; `members` whose name ends in "/" are directory entries that hold data all the same.
std::string StreamedZip(const std::vector<Member>& members)
{
    std::string out, central;
    const auto le = [](std::string& s, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    for (const Member& m : members) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::string data(deflateBound(&z, m.bytes.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m.bytes.data()));
        z.avail_in = static_cast<uInt>(m.bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(data.data());
        z.avail_out = static_cast<uInt>(data.size());
        deflate(&z, Z_FINISH);
        data.resize(z.total_out);
        deflateEnd(&z);
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m.bytes.data()), m.bytes.size()));
        const std::size_t offset = out.size();
        le(out, 0x04034B50, 4), le(out, 20, 2), le(out, 8, 2), le(out, 8, 2), le(out, 0, 4);
        le(out, 0, 4), le(out, 0, 4), le(out, 0, 4), le(out, m.name.size(), 2), le(out, 0, 2);
        out += m.name + data;
        le(out, 0x08074B50, 4), le(out, crc, 4), le(out, data.size(), 4),
            le(out, m.bytes.size(), 4);
        le(central, 0x02014B50, 4), le(central, 20, 2), le(central, 20, 2), le(central, 8, 2);
        le(central, 8, 2), le(central, 0, 4), le(central, crc, 4), le(central, data.size(), 4);
        le(central, m.bytes.size(), 4), le(central, m.name.size(), 2), le(central, 0, 8);
        le(central, m.name.back() == '/' ? 0x10 : 0, 4), le(central, offset, 4);
        central += m.name;
    }
    const std::size_t start = out.size();
    out += central;
    le(out, 0x06054B50, 4), le(out, 0, 4), le(out, members.size(), 2), le(out, members.size(), 2);
    le(out, central.size(), 4), le(out, start, 4), le(out, 0, 2);
    return out;
}

// `xz` (one block, LZMA2) with its block header declaring the dictionary size `code` (34:
// 512 MiB); the header's check is made right again.
std::string WithXzDictionary(std::string xz, unsigned char code)
{
    const std::size_t at = 12, size = (static_cast<unsigned char>(xz[at]) + 1) * 4;
    std::size_t i = at + 2;
    const unsigned char flags = static_cast<unsigned char>(xz[at + 1]);
    for (int field : {0x40, 0x80})
        if (flags & field)
            while (static_cast<unsigned char>(xz[i++]) & 0x80) {
            }
    EXPECT_EQ(xz[i], 0x21); // LZMA2
    xz[i + 2] = static_cast<char>(code);
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(xz.data() + at), size - 4));
    for (int k = 0; k < 4; ++k) xz[at + size - 4 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
    return xz;
}

// A zstd frame of `text` whose header asks for a window of 2^log bytes.
std::string ZstdWithWindow(const std::string& text, int log)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, log);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
    std::string out(ZSTD_compressBound(text.size()) + 64, '\0');
    // Given in two calls, so that the size is not known when the header is written.
    ZSTD_inBuffer in{text.data(), text.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    ZSTD_compressStream2(c, &o, &in, ZSTD_e_continue);
    ZSTD_inBuffer none{nullptr, 0, 0};
    EXPECT_EQ(ZSTD_compressStream2(c, &o, &none, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(c);
    out.resize(o.pos);
    return out;
}

} // namespace

// gzip is read with its header checked, members that follow each other are one stream, and the
// file that once made a reader take all memory ends at once with nothing found.
TEST(DeepScan, GzipHeadersAndMembers)
{
    const std::string text = "see http://example.org/gz/second\n";
    std::string named;
    {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        gz_header h{};
        std::string extra = "AB\x04\x00xyzw", name = "file.txt", comment = "a comment";
        h.extra = reinterpret_cast<Bytef*>(extra.data());
        h.extra_len = static_cast<uInt>(extra.size());
        h.name = reinterpret_cast<Bytef*>(name.data());
        h.comment = reinterpret_cast<Bytef*>(comment.data());
        h.hcrc = 1;
        deflateSetHeader(&z, &h);
        named.resize(4096);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        z.next_out = reinterpret_cast<Bytef*>(named.data());
        z.avail_out = static_cast<uInt>(named.size());
        deflate(&z, Z_FINISH);
        named.resize(z.total_out);
        deflateEnd(&z);
    }
    const std::string recursive =
        "\x1f\x8b\x08\x01\x50\x2d\xef\xf7\x3c\x00\x70\xff\x00\x00\xff\x1f\x8b\x08\x09\x00\x64\x40"
        "\x09\xeb\xff\x73\x09\x1b\x00\x70\xff\x00\x00\xff\x1f\x8b\x08\x08\x08\x00\x51\x00\x09\x09";
    struct Case
    {
        const char* name;
        std::string bytes;
        Urls found;
    };
    const Case cases[] = {
        {"header with every field", named, {"example.org/gz/second"}},
        {"second member",
         Compress(Filter::Gzip, "first\n") + Compress(Filter::Gzip, text),
         {"example.org/gz/second"}},
        {"garbage after a member",
         Compress(Filter::Gzip, text) + "garbage",
         {"example.org/gz/second"}},
        {"nested headers, unchecked lengths", recursive, {}},
        {"header only", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.file("f.gz"), c.bytes);
        EXPECT_EQ(ListFileUrlsDeep(dir.file("f.gz"), ""), c.found);
    }
}

// Passing over an entry of a zip read as a stream costs a full inflate. The entries the reader
// hands out count against the caps; those it passes over (a directory with data, sizes after
// the data) may take no more input than inflates to the file's cap.
TEST(DeepScan, EveryEntryOfAStreamedZipCountsAgainstTheCaps)
{
    const std::string zeros(64 << 20, '\0');
    const std::string zip = StreamedZip({{"dir1/", zeros},
                                         {"dir2/", zeros},
                                         {"file", std::string(8 << 20, '\0')},
                                         {"last.txt", "http://example.org/after\n"}});
    TempDir dir;
    WriteFile(dir.file("z.zip.gz"), Compress(Filter::Gzip, zip));
    WriteFile(dir.file("in.zip"), Zip({{"inner.zip", zip}}));
    for (const char* name : {"z.zip.gz", "in.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CheckFileUrlsDeep(dir.file(name), ""), 1);
        DeepLimits tight;
        tight.fileBytes = 32 << 20; // room for the zip, not for inflating a directory entry
        EXPECT_EQ(CheckFileUrlsDeep(dir.file(name), "", RealFs(), tight), 0);
        DeepLimits member;
        member.memberBytes = 4 << 20; // a file entry cut at its cap ends the stream
        EXPECT_EQ(CheckFileUrlsDeep(dir.file(name), "", RealFs(), member), 0);
    }
}

// The lister asks the caller between pieces too, and ends at once with what it found.
TEST(DeepScan, ListerEndsWhenTheCallerSaysSo)
{
    TempDir dir;
    WriteFile(dir.file("big.gz"),
              Compress(Filter::Gzip, "http://example.org/start\n" + std::string(8 << 20, 'x') +
                                         "\nhttp://example.org/end\n"));
    int asked = 0;
    const std::function<bool()> keepReading = [&] { return ++asked < 5; };
    EXPECT_EQ(ListFileUrlsDeep(dir.file("big.gz"), "", keepReading), Urls{"example.org/start"});
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(ListFileUrlsDeep(dir.file("big.gz"), "", nullptr),
              (Urls{"example.org/end", "example.org/start"}));
}

// A deep read ends where the raw read ends for the size the file had when opened: bytes added
// later are not read, by the raw pass or by a decoder.
TEST(DeepScan, ReadStopsAtTheSizeTheFileHadWhenOpened)
{
    const std::string late = "http://example.org/late\n";
    struct Case
    {
        const char* name;
        std::string first, added;
    };
    const Case cases[] = {
        {"plain", std::string(200000, 'a'), std::string(100000, 'b') + late},
        {"gzip members", Compress(Filter::Gzip, std::string(200000, 'a')),
         Compress(Filter::Gzip, Noise(100000, 7)) + Compress(Filter::Gzip, late)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.file("f"), c.first);
        ScannedFile file;
        const ScannedFile::OpenResult opened = file.open(dir.file("f"));
        WriteFile(dir.file("f"), c.first + c.added); // the same file, grown
        EXPECT_EQ(CheckFileUrlsDeep(file, opened, ""), 0);
        EXPECT_EQ(CheckFileUrlsDeep(dir.file("f"), ""), 1);
    }
}

// A stream whose decoder would need more memory than a file may use (its dictionary or window
// is declared in its header) is not decompressed; with a larger allowance it is.
TEST(DeepScan, DecoderMemoryIsCapped)
{
    const std::string text = "in http://example.org/window\n" + Noise(1000, 9);
    std::string lzip = Compress(Filter::Lzip, text);
    lzip[5] = '\x1d'; // a 512 MiB dictionary
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"xz 512 MiB", WithXzDictionary(Compress(Filter::Xz, text), 34)},
        {"lzip 512 MiB", lzip},
        {"zstd 128 MiB", ZstdWithWindow(text, 27)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.file("f"), c.bytes);
        EXPECT_EQ(CheckFileUrlsDeep(dir.file("f"), ""), 0);
        DeepLimits roomy;
        roomy.decoderBytes = 1ull << 30;
        EXPECT_EQ(CheckFileUrlsDeep(dir.file("f"), "", RealFs(), roomy), 1);
    }
}

// Which PDF streams are inflated: those whose dictionary, since the last "endstream" or
// "endobj" and within 2 KiB, names /FlateDecode; however many keywords come before.
TEST(DeepScan, PdfStreamDictionaries)
{
    std::string z(200, '\0');
    {
        const std::string text = "http://example.org/pdf/flate";
        uLongf size = z.size();
        compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                  reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
        z.resize(size);
    }
    const std::string flate = "<< /Filter /FlateDecode >>\n";
    const std::string data = "stream\n" + z + "\nendstream\n";
    std::string keywords;
    for (int i = 0; i < 20000; ++i) keywords += "stream\n";
    struct Case
    {
        const char* name;
        std::string body;
        int found;
    };
    const Case cases[] = {
        {"flate", flate + data, 1},
        {"not flate", "<< /Length 9 >>\n" + data, 0},
        {"endobj between", flate + "endobj\n" + data, 0},
        {"endstream between", flate + "endstream\n" + data, 0},
        {"too far back", flate + std::string(2100, ' ') + data, 0},
        {"after many keywords", keywords + flate + data, 1},
        {"after a broken stream", flate + "stream\nbroken\nendstream\n" + flate + data, 1},
        {"across pieces", std::string(65536 - 20, ' ') + flate + data, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = "%PDF-1.4\n" + c.body + "%%EOF\n";
        EXPECT_EQ(FindContentUrlsDeep(pdf).size(), std::size_t(c.found));
    }
}

// A deep visit names the stream of each occurrence and places it in that stream's bytes: the
// written URL (scheme, "://", text, in the stream's encoding) stands at its offset, after
// line - 1 line feeds (16-bit ones in a UTF-16 stream).
TEST(DeepVisit, PlacesInTheInnermostStream)
{
    TempDir dir;
    std::string content(20000, '_');
    for (std::size_t i = 96; i < content.size(); i += 97) content[i] = '\n';
    content.replace(30, 23, "see ://bare.example/x\n");
    content += "then https://deep.example/y\n";
    const std::string member = "docs/b.html";
    const std::string tar = Tar({{member, content}});
    struct Case
    {
        const char* what;
        std::string file;
        // Each stream whose occurrences are checked: its chain and its bytes.
        std::map<std::string, std::string> streams;
        std::string encoding;
    };
    const Case cases[] = {
        {"plain", content, {{"", content}}, ""},
        {"gzip", Compress(Filter::Gzip, content), {{"gzip", content}}, ""},
        // An archive's URLs are visited in their members alone, not again in the archive's
        // own bytes.
        {"tar", tar, {{"tar:" + member, content}}, ""},
        {"tar.gz", Compress(Filter::Gzip, tar), {{"gzip > tar:" + member, content}}, ""},
        {"utf-16le", Utf16(content, true, true), {{"", Utf16(content, true, true)}}, "utf-16le"},
        {"utf-16be",
         Utf16(content, false, false),
         {{"", Utf16(content, false, false)}},
         "utf-16be"},
    };
    const auto unit = [](char c, const std::string& encoding) {
        if (encoding.empty()) return std::string(1, c);
        return encoding == "utf-16le" ? std::string{c, '\0'} : std::string{'\0', c};
    };
    ReadOptions deepOptions;
    deepOptions.deep = true;
    const FileReader reader(deepOptions);
    for (const Case& c : cases) {
        const std::string path = dir.file("f.bin");
        WriteFile(path, c.file);
        std::map<std::string, std::vector<std::string>> texts;
        const VisitResult result = reader.Visit(path, "example/", [&](const UrlOccurrence& o) {
            std::string chain;
            for (const ContainerStep& step : o.containers)
                chain += (chain.empty() ? "" : " > ") + step.kind +
                         (step.member ? ":" + *step.member : "");
            const auto stream = c.streams.find(chain);
            ASSERT_NE(stream, c.streams.end()) << c.what << ": " << chain;
            EXPECT_EQ(o.encoding, c.encoding) << c.what;
            std::string written, lineFeed = unit('\n', c.encoding);
            for (char ch : (o.scheme.empty() ? "" : o.scheme) + "://" + o.text)
                written += unit(ch, c.encoding);
            const std::string& bytes = stream->second;
            EXPECT_EQ(bytes.compare(o.offset, written.size(), written), 0)
                << c.what << ": " << chain << " " << o.text << " @" << o.offset;
            std::uint64_t feeds = 0;
            for (std::size_t at = o.offset % lineFeed.size(); at + lineFeed.size() <= o.offset;
                 at += lineFeed.size())
                feeds += bytes.compare(at, lineFeed.size(), lineFeed) == 0;
            EXPECT_EQ(o.line, 1 + feeds) << c.what << ": " << o.text;
            texts[chain].push_back(o.scheme + "://" + o.text);
        });
        EXPECT_TRUE(result.readable) << c.what;
        EXPECT_EQ(result.bytesRead % c.file.size(), 0u) << c.what;
        for (const auto& [chain, bytes] : c.streams)
            EXPECT_EQ(texts[chain],
                      (std::vector<std::string>{"://bare.example/x", "https://deep.example/y"}))
                << c.what << ": " << chain;
    }
}
