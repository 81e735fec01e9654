// Hosts of URL texts, their registrable domains, and the host table with its three forms.
#include "results/Hosts.h"
#include "tests/Sanitizers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace ferret {
namespace {

// Each text comes without its scheme, and HostOf returns the host with only A-Z lowered. It gives
// no host for a path starting with "/", an empty text, an empty host after the user info or before
// the port, an unclosed bracket, or a text that starts with a query. Percent escapes stay as
// written.
TEST(Hosts, HostOfTakesTheAuthorityLessUserInfoAndPort)
{
    struct Case
    {
        const char* text;
        // Empty where the text has no host at all.
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"user@Example.COM:8080/x", "example.com"},
        {"a:b@Host:1?x=1", "host"},
        {"[::1]:80/", "[::1]"},
        {"[2001:DB8::A]/x", "[2001:db8::a]"},
        {"example.co.uk/", "example.co.uk"},
        {"Host.Example.", "host.example."},
        {"host?q=a/b", "host"},
        {"host#frag/x", "host"},
        {"ex%41mple.com/", "ex%41mple.com"},
        // Only A-Z are lowered: UTF-8 letters stay as found, capitals too (no case folding, no
        // conversion to ASCII), so that the host is the same bytes on every machine.
        {"B\xc3\xbc"
         "cher.\xc3\x84rger.Example/",
         "b\xc3\xbc"
         "cher.\xc3\x84rger.example"},
        {"/usr/share/doc/x", std::nullopt},
        {"", std::nullopt},
        {"user@/x", std::nullopt},
        {":8080/x", std::nullopt},
        {"[::1", std::nullopt},
        {"?q", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(HostOf(c.text), c.host) << c.text;
}

TEST(Hosts, RegistrableDomainByThePublicSuffixList)
{
    struct Case
    {
        const char* host;
        const char* domain;
    };
    const Case cases[] = {
        {"www.example.co.uk", "example.co.uk"},
        {"cdn.example.co.uk", "example.co.uk"},
        {"example.co.uk", "example.co.uk"},
        {"a.b.example.com", "example.com"},
        {"user.github.io", "user.github.io"}, // a suffix of the list's private section
        {"www.b\xc3\xbc"
         "cher.de",
         "b\xc3\xbc"
         "cher.de"},
        // No registrable domain: the host stands for itself.
        {"co.uk", "co.uk"},
        {"192.168.0.1", "192.168.0.1"},
        {"[::1]", "[::1]"},
        {"a.\xe9.example", "a.\xe9.example"},
    };
    // A host with no registrable domain, such as a bare public suffix, an address, or a byte that
    // is not UTF-8, comes back unchanged rather than empty.
    for (const Case& c : cases) EXPECT_EQ(RegistrableDomainOf(c.host), c.domain) << c.host;
}

TEST(Hosts, TableCountsDistinctTextsFilesAndOccurrences)
{
    HostTable table;
    const std::vector<std::vector<std::string>> files = {
        {"a.example/x", "d.example", "a.example/x", "A.example/y", "b.example/"},
        {"a.example/x", "c.example/"},
        {"/no/host", "b.example/", "user@B.example:81/", ""},
        {},
    };
    for (const auto& texts : files) {
        std::vector<UrlOccurrence> occurrences;
        // Only the text varies here; every occurrence shares the scheme "http" and the same other
        // fields.
        for (const std::string& text : texts) occurrences.push_back({text, "http", 0, 1, {}, ""});
        table.AddFile(occurrences);
    }
    struct Row
    {
        const char* host;
        // urls counts distinct texts, files counts files with at least one text under the host,
        // and occurrences counts every text, repeats included.
        std::uint64_t urls, files, occurrences;
    };
    // Most files first, then most occurrences, then the host in byte order (c before d).
    const Row expected[] = {
        {"a.example", 2, 2, 4},
        {"b.example", 2, 2, 3},
        {"c.example", 1, 1, 1},
        {"d.example", 1, 1, 1},
    };
    const std::vector<HostRow> rows = table.Rows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].host, expected[i].host) << "row " << i;
        EXPECT_EQ(rows[i].urls, expected[i].urls) << expected[i].host;
        EXPECT_EQ(rows[i].files, expected[i].files) << expected[i].host;
        EXPECT_EQ(rows[i].occurrences, expected[i].occurrences) << expected[i].host;
    }
}

// www and cdn under example.co.uk fold into one row. "cdn.example.co.uk/b" appears in both files
// with different schemes but counts as one url, so the row has 2 urls, 2 files and 3 occurrences.
TEST(Hosts, TableByDomainCountsSubdomainsTogether)
{
    HostTable table(HostKey::Domain);
    table.AddFile({{"www.example.co.uk/a", "http", 0, 1, {}, ""},
                   {"cdn.example.co.uk/b", "http", 9, 1, {}, ""}});
    table.AddFile({{"cdn.example.co.uk/b", "https", 0, 1, {}, ""},
                   {"other.example/", "http", 30, 2, {}, ""}});
    const std::vector<HostRow> rows = table.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].host, "example.co.uk");
    EXPECT_EQ(rows[0].urls, 2u);
    EXPECT_EQ(rows[0].files, 2u);
    EXPECT_EQ(rows[0].occurrences, 3u);
    EXPECT_EQ(rows[1].host, "other.example");
}

// The comma in "b,c.example" is quoted only in CSV. The \xe9 host is not UTF-8, so TSV and CSV
// write it raw, while JSON lines give it as an object holding its bytes.
TEST(Hosts, TheThreeFormsOfTheTable)
{
    const std::vector<HostRow> rows = {
        {"a.example", 2, 1, 3}, {"b,c.example", 1, 1, 1}, {"\xe9.example", 1, 1, 1}};
    EXPECT_EQ(HostsTsv(rows), "host\turls\tfiles\toccurrences\n"
                              "a.example\t2\t1\t3\n"
                              "b,c.example\t1\t1\t1\n"
                              "\xe9.example\t1\t1\t1\n");
    EXPECT_EQ(HostsCsv(rows), "host,urls,files,occurrences\r\n"
                              "a.example,2,1,3\r\n"
                              "\"b,c.example\",1,1,1\r\n"
                              "\xe9.example,1,1,1\r\n");
    EXPECT_EQ(
        HostsJsonLines(rows),
        "{\"type\":\"host\",\"data\":{\"host\":\"a.example\",\"urls\":2,\"files\":1,"
        "\"occurrences\":3}}\n"
        "{\"type\":\"host\",\"data\":{\"host\":\"b,c.example\",\"urls\":1,\"files\":1,"
        "\"occurrences\":1}}\n"
        "{\"type\":\"host\",\"data\":{\"host\":{\"bytes\":\"6S5leGFtcGxl\"},\"urls\":1,\"files\":1,"
        "\"occurrences\":1}}\n");
    // An empty table still gives the header line.
    EXPECT_EQ(HostsTsv({}), "host\turls\tfiles\toccurrences\n");
}

// Resident memory of this process in bytes, from /proc.
std::uint64_t ResidentBytes()
{
    // The first two fields of statm are the program's total size and its resident size, both
    // counted in pages.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// A million files add nothing per file: what the table holds grows with the distinct texts.
TEST(Hosts, AMillionFilesCostOnlyTheirDistinctTexts)
{
    const std::uint64_t before = ResidentBytes();
    HostTable table;
    constexpr std::uint64_t kFiles = 1000000;
    for (std::uint64_t f = 0; f < kFiles; ++f) {
        // BeginFile opens a new file, so the Adds that follow count toward that file.
        table.BeginFile();
        table.Add("www.example.com/" + std::to_string(f % 100000));
        // There are 1000 hosts, each reached by one text in every thousandth file.
        table.Add("host" + std::to_string(f % 1000) + ".example/page");
    }
    const std::uint64_t after = ResidentBytes();
    // The difference is clamped at zero, because resident memory can shrink and the unsigned
    // subtraction would wrap.
    const std::uint64_t grown = after > before ? after - before : 0;
    const std::vector<HostRow> rows = table.Rows();
    // That is 1 + 1000 hosts. host0 to host999 tie at 1000 files and 1000 occurrences each, so
    // byte order puts host0.example first.
    ASSERT_EQ(rows.size(), 1001u);
    EXPECT_EQ(rows[0].host, "www.example.com");
    EXPECT_EQ(rows[0].urls, 100000u);
    EXPECT_EQ(rows[0].files, kFiles);
    EXPECT_EQ(rows[0].occurrences, kFiles);
    EXPECT_EQ(rows[1].host, "host0.example");
    EXPECT_EQ(rows[1].urls, 1u);
    EXPECT_EQ(rows[1].files, kFiles / 1000);
    // About 10 MiB here; the sanitizers' own bookkeeping makes the figure meaningless.
    if (!FERRET_ASAN) {
        // The table may grow by at most 64 MiB.
        EXPECT_LT(grown, 64u << 20) << grown;
    }
}

} // namespace
} // namespace ferret
