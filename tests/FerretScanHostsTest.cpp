// ferret-scan --hosts: the table of hosts that the listed files name, in its three forms.
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

std::string Scan(const std::string& args, int* status)
{
    return RunCommand(std::string("'") + FERRET_SCAN_EXE + "' " + args, status);
}

// "http://" + text, as UTF-16LE: only a deep read finds it.
std::string Utf16Le(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// A small tree whose hosts are known: user info, port and case dropped from one host, a text
// that repeats in a file and across files, hosts under one registrable domain, texts without a
// host, a file with no URL, a hidden file and one only a deep read finds.
struct HostsTree
{
    TempDir dir;
    std::string root = dir.file("tree");
    std::string templates = dir.file("Templates.dat");
    HostsTree()
    {
        // A URL text runs to the first byte that cannot be in an address (spaces can): each
        // ends at a line feed or a quote here.
        WriteFile(root + "/one.txt", "http://user@Example.COM:8080/x\nhttps://example.com/x\n"
                                     "see <http://user@Example.COM:8080/x> again\n");
        WriteFile(root + "/two.html", "<a href=\"http://example.com/x\">x</a>\nhttp://[::1]:80/\n"
                                      "file:///usr/share/doc\nhttp://example.co.uk/\n");
        WriteFile(root + "/sub/three.txt",
                  "http://www.example.co.uk/a\nhttp://cdn.example.co.uk/b\n"
                  "ftp://www.example.co.uk/a\n");
        WriteFile(root + "/sub/pathonly.txt", "file:///only/a/path\n");
        WriteFile(root + "/sub/none.txt", "no address here\n");
        WriteFile(root + "/.hidden/h.txt", "http://hidden.example/\n");
        WriteFile(root + "/wide.txt", Utf16Le("see http://wide.example/p\n"));
        WriteFile(templates, "[All Files]\r\nMode=0\r\n*=0\r\n");
    }
    std::string Run(const std::string& args, int* status) const
    {
        return Scan(args + " --templates '" + templates + "' '" + root + "' 2>/dev/null", status);
    }
};

// The tab-separated table for what each option changes: the key, which files are read (substring,
// hidden, deep), and the same for any number of threads.
TEST(FerretScanHosts, TableOfTheListedFiles)
{
    const HostsTree tree;
    const std::string header = "host\turls\tfiles\toccurrences\n";
    struct Case
    {
        std::string args;
        std::string table; // after the header
    };
    const Case cases[] = {
        {"--hosts", "example.com\t2\t2\t4\n"
                    "www.example.co.uk\t1\t1\t2\n"
                    "cdn.example.co.uk\t1\t1\t1\n"
                    "example.co.uk\t1\t1\t1\n"},
        {"--hosts --by-domain", "example.co.uk\t3\t2\t4\n"
                                "example.com\t2\t2\t4\n"},
        // Texts that fail the substring are not counted, even in a file that is listed.
        {"--hosts --substring co.uk", "www.example.co.uk\t1\t1\t2\n"
                                      "cdn.example.co.uk\t1\t1\t1\n"
                                      "example.co.uk\t1\t1\t1\n"},
        {"--hosts --substring nowhere", ""},
        {"--hosts --hidden --substring example/", "hidden.example\t1\t1\t1\n"},
        {"--hosts --substring example/", ""},
        // A UTF-16 text is read only deep.
        {"--hosts --deep --substring wide", "wide.example\t1\t1\t1\n"},
        {"--hosts --substring wide", ""},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"--jobs 1", "--jobs 4"}) {
            int status = -1;
            EXPECT_EQ(tree.Run(c.args + " " + jobs, &status), header + c.table)
                << c.args << " " << jobs;
            EXPECT_EQ(status, 0) << c.args << " " << jobs;
        }
    }
}

// The same table as JSON Lines and as CSV, for any number of threads.
TEST(FerretScanHosts, JsonLinesAndCsvForms)
{
    const HostsTree tree;
    struct Case
    {
        std::string args;
        std::string out;
    };
    const Case cases[] = {
        {"--hosts --by-domain --json",
         "{\"type\":\"host\",\"data\":{\"host\":\"example.co.uk\",\"urls\":3,\"files\":2,"
         "\"occurrences\":4}}\n"
         "{\"type\":\"host\",\"data\":{\"host\":\"example.com\",\"urls\":2,\"files\":2,"
         "\"occurrences\":4}}\n"},
        {"--csv --hosts --substring co.uk", "host,urls,files,occurrences\r\n"
                                            "www.example.co.uk,1,1,2\r\n"
                                            "cdn.example.co.uk,1,1,1\r\n"
                                            "example.co.uk,1,1,1\r\n"},
        {"--hosts --json --substring nowhere", ""},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"--jobs 1", "--jobs 4"}) {
            int status = -1;
            EXPECT_EQ(tree.Run(c.args + " " + jobs, &status), c.out) << c.args << " " << jobs;
            EXPECT_EQ(status, 0) << c.args << " " << jobs;
        }
    }
}

// Many files, hosts spread over them: every row is what a plain count of the texts written
// gives, and the table is the same for any number of threads, a file of megabytes of texts
// included.
TEST(FerretScanHosts, SameTableForAnyNumberOfJobs)
{
    TempDir dir;
    const std::string root = dir.file("tree");
    struct Count
    {
        std::set<std::string> urls;
        std::set<int> files;
        int occurrences = 0;
    };
    std::map<std::string, Count> counts;
    for (int f = 0; f < 300; ++f) {
        std::string body;
        for (int u = 0; u <= f % 7; ++u) {
            const std::string host = "h" + std::to_string((f + u) % 11) + ".example";
            const std::string text = host + "/" + std::to_string(u % 3);
            body += "http://" + text + "\n";
            counts[host].urls.insert(text);
            counts[host].files.insert(f);
            ++counts[host].occurrences;
        }
        // One file holds megabytes of distinct texts: too many to be held where it is read.
        if (f == 100)
            for (int u = 0; u < 40000; ++u) {
                const std::string text = "big.example/" + std::string(80, 'p') + std::to_string(u);
                body += "http://" + text + "\n";
                counts["big.example"].urls.insert(text);
                counts["big.example"].files.insert(f);
                ++counts["big.example"].occurrences;
            }
        WriteFile(root + "/d" + std::to_string(f % 9) + "/f" + std::to_string(f) + ".txt", body);
    }
    std::set<std::string> expected{"host\turls\tfiles\toccurrences"};
    for (const auto& [host, count] : counts)
        expected.insert(host + "\t" + std::to_string(count.urls.size()) + "\t" +
                        std::to_string(count.files.size()) + "\t" +
                        std::to_string(count.occurrences));
    const std::string templates = dir.file("Templates.dat");
    WriteFile(templates, "[All Files]\r\nMode=0\r\n*=0\r\n");
    const std::string base = "--hosts --templates '" + templates + "' '" + root + "' --jobs ";
    int status = -1;
    const std::string one = Scan(base + "1", &status);
    EXPECT_EQ(status, 0);
    std::set<std::string> lines;
    for (std::size_t at = 0, eol; (eol = one.find('\n', at)) != std::string::npos; at = eol + 1)
        lines.insert(one.substr(at, eol - at));
    EXPECT_EQ(lines, expected) << one;
    for (const char* jobs : {"2", "4", "16"}) EXPECT_EQ(Scan(base + jobs, &status), one) << jobs;
}

// Options that cannot go with the table are usage errors, told in one line.
TEST(FerretScanHosts, OptionsThatDoNotGoWithIt)
{
    TempDir dir;
    WriteFile(dir.file("tree/a.txt"), "http://a.example/\n");
    struct Case
    {
        std::string args;
        std::string problem;
    };
    const Case cases[] = {
        {"--by-domain tree", "--by-domain needs --hosts"},
        {"--hosts --urls tree/a.txt", "--hosts does not go with --urls"},
        {"--hosts --text out.txt tree", "--hosts does not go with --text or --html"},
        {"--hosts --html=out.html tree", "--hosts does not go with --text or --html"},
        {"--hosts -0 tree", "--hosts does not go with --null"},
        {"--hosts=yes tree", "--hosts takes no value"},
        {"--hosts --json --csv tree", "--json and --csv exclude each other"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string err = RunCommand("cd '" + dir.path() + "' && '" + FERRET_SCAN_EXE + "' " +
                                               c.args + " 2>&1 >/dev/null",
                                           &status);
        EXPECT_EQ(status, 2) << c.args;
        EXPECT_EQ(err, "ferret-scan: " + c.problem + "\nTry 'ferret-scan --help'.\n") << c.args;
    }
}

} // namespace
