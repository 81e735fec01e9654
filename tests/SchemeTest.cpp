#include "scan/Scheme.h"
#include "scan/FileReader.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ferret;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

const FileReader kRaw;
const FileReader kDeep(ReadOptions{.deep = true, .limits = {}});

// A file whose first block finds nothing ("://" and a stop character end its search), with
// `scheme` + "://" + `text` placed so that the separator starts `into` bytes after the second
// block's start: a scheme there is read back into the block before. Spaces fill the rest.
std::string InSecondBlock(std::size_t into, const std::string& scheme, const std::string& text)
{
    std::string content = "x://\"";
    content.resize(kUrlBlockStride + into - scheme.size(), ' ');
    return content + scheme + "://" + text + "\n" + std::string(3000, ' ');
}

} // namespace

// What is found before "://", and the addresses made of it: the one opened or copied, and
// the one the exported page links.
TEST(Schemes, TableOfWhatIsReportedOpenedAndLinked)
{
    const std::string s32 = "s" + std::string(31, 'x');
    const std::string s33 = "s" + std::string(32, 'x');
    struct Case
    {
        std::string content;
        std::string text, scheme, address, link;
    };
    const Case cases[] = {
        {"see https://a.example/x\n", "a.example/x", "https", "https://a.example/x",
         "https://a.example/x"},
        {"ftp://b.example/pub/\n", "b.example/pub/", "ftp", "ftp://b.example/pub/",
         "ftp://b.example/pub/"},
        {"<HTTP://c.example>", "c.example", "HTTP", "http://c.example", "http://c.example"},
        {"(git+ssh://d.example/r)\n", "d.example/r)", "git+ssh", "git+ssh://d.example/r)",
         "http://d.example/r)"},
        {"javascript://e.example\n", "e.example", "javascript", "javascript://e.example",
         "http://e.example"},
        // No scheme: nothing, no letter in the run, or a run too long to be a name.
        {"at ://f.example\n", "f.example", "", "http://f.example", "http://f.example"},
        {"1+2://g.example\n", "g.example", "", "http://g.example", "http://g.example"},
        {" " + s33 + "://h.example\n", "h.example", "", "http://h.example", "http://h.example"},
        {"9" + s32 + "://h.example\n", "h.example", "", "http://h.example", "http://h.example"},
        // The longest run that starts with a letter, up to the cap.
        {"12xhttps://i.example\n", "i.example", "xhttps", "xhttps://i.example", "http://i.example"},
        {"_" + s32 + "://j.example\n", "j.example", s32, s32 + "://j.example", "http://j.example"},
        {"a.b-c+d://k.example\n", "k.example", "a.b-c+d", "a.b-c+d://k.example",
         "http://k.example"},
        {"hTTpS://l.example\n", "l.example", "hTTpS", "https://l.example", "https://l.example"},
        // A separator at the start of a block, and schemes across a block boundary.
        {InSecondBlock(0, "https", "m.example"), "m.example", "https", "https://m.example",
         "https://m.example"},
        {InSecondBlock(3, "git+ssh", "n.example"), "n.example", "git+ssh", "git+ssh://n.example",
         "http://n.example"},
        {InSecondBlock(0, s32, "o.example"), "o.example", s32, s32 + "://o.example",
         "http://o.example"},
        {InSecondBlock(10, s32, "p.example"), "p.example", s32, s32 + "://p.example",
         "http://p.example"},
        {InSecondBlock(0, s33, "q.example"), "q.example", "", "http://q.example",
         "http://q.example"},
        {InSecondBlock(1, s33, "r.example"), "r.example", "", "http://r.example",
         "http://r.example"},
    };
    TempDir dir;
    const std::string path = dir.file("f");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 60));
        WriteFile(path, c.content);
        for (const FileReader* reader : {&kRaw, &kDeep}) {
            SCOPED_TRACE(reader->Deep() ? "deep" : "raw");
            const std::vector<SchemedUrl> urls = reader->ListWithSchemes(path, "");
            ASSERT_EQ(urls, (std::vector<SchemedUrl>{{c.text, c.scheme}}));
            EXPECT_EQ(AddressOf(urls[0]), c.address);
            EXPECT_EQ(LinkAddressOf(urls[0]), c.link);
        }
    }
}

TEST(Schemes, WebSchemesInAnyCase)
{
    for (const char* web : {"http", "https", "ftp", "HTTP", "Https", "fTp"})
        EXPECT_TRUE(IsWebScheme(web)) << web;
    for (const char* other : {"", "file", "javascript", "ftps", "http2", "xhttp", "data"})
        EXPECT_FALSE(IsWebScheme(other)) << other;
}

// A text listed in two letter cases is listed once, in the case found first, and with the
// scheme it was found with there; the substring filter applies to the text only.
TEST(Schemes, SchemeOfTheFirstFindingAndTheFilter)
{
    TempDir dir;
    const std::string path = dir.file("f");
    WriteFile(path, "ftp://Host/a\nhttps://host/A\njavascript://host/a\nmailto://other\n");
    for (const FileReader* reader : {&kRaw, &kDeep}) {
        SCOPED_TRACE(reader->Deep() ? "deep" : "raw");
        EXPECT_EQ(reader->ListWithSchemes(path, ""),
                  (std::vector<SchemedUrl>{{"Host/a", "ftp"}, {"other", "mailto"}}));
        EXPECT_EQ(reader->ListWithSchemes(path, "ost/A"),
                  (std::vector<SchemedUrl>{{"host/A", "https"}}));
        EXPECT_TRUE(reader->ListWithSchemes(path, "ftp").empty());
        EXPECT_TRUE(reader->ListWithSchemes(dir.file("missing"), "").empty());
    }
}

// The listing with schemes reads the same blocks as the plain lister: the same texts in the same
// order, on the fuzz corpora and on the generated page of many URLs, raw and deep; and every
// scheme reported stands before "://" and its text in the file.
TEST(Schemes, SameTextsAsThePlainListerOnTheCorpora)
{
    TempDir dir;
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(FERRET_SOURCE_DIR "/fuzz/corpus"))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    const std::string page = dir.file("page.html");
    int status = 0;
    test::RunCommand(std::string(FERRET_CORPUS_EXE) + " html " + page + " 2 19000", &status);
    ASSERT_EQ(status, 0);
    files.push_back(page);
    ASSERT_GT(files.size(), 10u);
    std::size_t schemed = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string content = test::ReadFile(file);
        for (const FileReader* reader : {&kRaw, &kDeep}) {
            SCOPED_TRACE(reader->Deep() ? "deep" : "raw");
            const std::vector<std::string> plain = reader->List(file, "");
            const std::vector<SchemedUrl> urls = reader->ListWithSchemes(file, "");
            std::vector<std::string> texts;
            for (const SchemedUrl& url : urls) {
                texts.push_back(url.text);
                if (url.scheme.empty() || reader->Deep()) continue;
                // Each search reads the whole file: a sample of a long list is enough.
                if (++schemed % (urls.size() > 1000 ? 37 : 1) != 0) continue;
                EXPECT_NE(content.find(url.scheme + "://" + url.text), std::string::npos)
                    << url.scheme << "://" << url.text;
            }
            EXPECT_EQ(texts, plain);
        }
    }
    EXPECT_GT(schemed, 19000u);
}
