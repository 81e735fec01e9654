// The CSV rows, read back by another program's CSV reader (Python's csv module): every field
// comes back as the same bytes, whatever it holds.
#include "results/Csv.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferret {
namespace {

// The fields of each row of the CSV file at `path` as Python's csv module reads them, each
// field's bytes in hexadecimal, fields joined by " " and rows ended by "\n". Latin-1 maps each
// byte to one character and back, so any byte survives the reading.
std::string ReadBackAsHex(const test::TempDir& dir, const std::string& path)
{
    test::WriteFile(dir.file("read.py"),
                    "import csv,sys\n"
                    "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
                    "    for row in csv.reader(f, strict=True):\n"
                    "        print(' '.join(field.encode('latin-1').hex() for field in row))\n");
    int status = -1;
    const std::string out =
        test::RunCommand("python3 '" + dir.file("read.py") + "' '" + path + "'", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

TEST(Csv, FieldsOfAnyBytesComeBackWhole)
{
    using namespace std::string_literals;
    struct Case
    {
        const char* what;
        std::string bytes;
        bool quoted; // the field must be enclosed in quotes
    };
    const Case cases[] = {
        {"plain", "/d/a.txt", false},
        {"double quotes", "/d/say \"hi\".txt", true},
        {"comma", "/d/a,b.txt", true},
        {"line feed", "/d/line\nfeed", true},
        {"CR alone", "/d/cr\rhere", true},
        {"CR LF", "a\r\nb", true},
        {"only a quote", "\"", true},
        {"tab and control bytes", "/d/\t\x01\x1f\x7f", false},
        {"spaces kept", "  x  ", false},
        {"NUL", "a\0b"s, false},
        {"UTF-8", "/d/caf\xc3\xa9", false},
        {"not UTF-8", "/d/caf\xe9\xff", false},
        {"not UTF-8 with quote and comma", "\xfe\",\n", true},
    };
    test::TempDir dir;
    std::string csv = CsvHeader();
    std::string expected = Hex("path") + " " + Hex("scheme") + " " + Hex("url") + " " +
                           Hex("offset") + " " + Hex("line") + " " + Hex("containers") + "\n";
    for (const Case& c : cases) {
        const std::string field = CsvField(c.bytes);
        EXPECT_EQ(field.front() == '"', c.quoted) << c.what;
        csv += CsvRow(c.bytes,
                      {c.bytes, "http", 17, 3, {{"gzip", std::nullopt}, {"tar", c.bytes}}, ""});
        expected += Hex(c.bytes) + " " + Hex("http") + " " + Hex(c.bytes) + " " + Hex("17") + " " +
                    Hex("3") + " " + Hex("gzip > tar:" + c.bytes) + "\n";
    }
    test::WriteFile(dir.file("out.csv"), csv);
    const std::string read = ReadBackAsHex(dir, dir.file("out.csv"));
    // Row by row, so that a failure names the case.
    std::size_t at = 0, want = 0;
    for (std::size_t row = 0; row <= std::size(cases); ++row) {
        const std::size_t end = read.find('\n', at), wantEnd = expected.find('\n', want);
        ASSERT_NE(end, std::string::npos) << "rows missing from " << row;
        EXPECT_EQ(read.substr(at, end - at), expected.substr(want, wantEnd - want))
            << (row == 0 ? "header" : cases[row - 1].what);
        at = end + 1;
        want = wantEnd + 1;
    }
    EXPECT_EQ(at, read.size()) << "more rows than written";
}

TEST(Csv, RowsAndChains)
{
    EXPECT_EQ(CsvHeader(), "path,scheme,url,offset,line,containers\r\n");
    struct Case
    {
        UrlOccurrence occurrence;
        const char* row;
    };
    const Case cases[] = {
        {{"a.example/x", "https", 4, 1, {}, ""}, "/d/a,https,a.example/x,4,1,\r\n"},
        {{"a.example/x", "", 0, 1, {}, "utf-16le"}, "/d/a,,a.example/x,0,1,\r\n"},
        {{"b.example/", "http", 120, 3, {{"gzip", std::nullopt}, {"tar", "docs/b.html"}}, ""},
         "/d/a,http,b.example/,120,3,gzip > tar:docs/b.html\r\n"},
        {{"c.example", "ftp", 9, 2, {{"zip", "a,b"}, {"gzip", std::nullopt}}, ""},
         "/d/a,ftp,c.example,9,2,\"zip:a,b > gzip\"\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvRow("/d/a", c.occurrence), c.row);
}

} // namespace
} // namespace ferret
