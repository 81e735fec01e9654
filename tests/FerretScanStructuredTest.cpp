// ferret-scan --json and --csv, read back with a real JSON parser.
#include "tests/TestUtil.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using ferret::test::ReadFile;
using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// Splits the output at each newline and parses every line as one JSON object. A line that does not
// parse fails the test without stopping it and names that line. The empty object Qt gives for it
// is still added, so later counts stay in step with the lines.
std::vector<QJsonObject> ParseLines(const std::string& out)
{
    std::vector<QJsonObject> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        records.push_back(doc.object());
    }
    return records;
}

// The bytes of a {"text": ...} or {"bytes": base64} value.
std::string Bytes(const QJsonValue& value)
{
    // A value is an object holding either base64 under "bytes" or plain text under "text". "bytes"
    // wins when both are present, and an object with neither gives an empty string.
    const QJsonObject o = value.toObject();
    if (o.contains("bytes"))
        return QByteArray::fromBase64(o.value("bytes").toString().toLatin1()).toStdString();
    return o.value("text").toString().toStdString();
}

// Each test gets a fresh tree of 44 entries, the count the JSON summary expects as visited. They
// are a.txt with one https URL, a file whose name holds a comma, a double quote and a byte above
// ASCII with three URL-like spots, none.txt with none, 40 numbered files over five subfolders, and
// a link to nothing.
class StructuredOutput : public ::testing::Test
{
protected:
    TempDir dir;
    std::string root = dir.file("tree");
    std::string templates = dir.file("Templates.dat");
    void SetUp() override
    {
        WriteFile(templates, "[All Files]\r\nMode=0\r\n*=0\r\n");
        WriteFile(root + "/a.txt", "see https://a.example/x\n");
        WriteFile(root + "/caf\xe9,\"q\".txt",
                  "l1\n://b.example/\nhttp://b.example/ \"x\"\r\nHTTP://c.example/,\n");
        WriteFile(root + "/none.txt", "no address\n");
        // File i starts with i*997 dots before the line with its ftp URL, so f0 has none and f39
        // has 38883.
        for (int i = 0; i < 40; ++i)
            WriteFile(root + "/sub" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt",
                      std::string(static_cast<std::size_t>(i) * 997, '.') + "\nftp://f" +
                          std::to_string(i) + ".example/\n");
        // The link points nowhere, so reading it fails with ENOENT, and the end record reports it
        // as unreadable.
        ASSERT_EQ(::symlink("nowhere", (root + "/broken.htm").c_str()), 0);
    }
    // Paths go in single quotes so the shell takes the odd file name under root as one word. args
    // go in unquoted so callers can add redirections such as 2>/dev/null. A nonzero exit fails the
    // test but still returns the output.
    std::string Scan(const std::string& args)
    {
        int status = -1;
        const std::string out = RunCommand(std::string("'") + FERRET_SCAN_EXE + "' --templates '" +
                                               templates + "' " + args + " '" + root + "'",
                                           &status);
        EXPECT_EQ(status, 0) << args;
        return out;
    }
};

} // namespace

TEST_F(StructuredOutput, JsonRecordsForAnyNumberOfJobs)
{
    std::vector<QJsonObject> reference;
    // The first run becomes the reference, so the second run must match it record for record.
    // elapsed_secs is checked to be non-negative and then removed, since it differs between runs.
    for (const char* jobs : {"1", "4"}) {
        std::vector<QJsonObject> records =
            ParseLines(Scan(std::string("--json --jobs ") + jobs + " 2>/dev/null"));
        ASSERT_FALSE(records.empty());
        QJsonObject summary = records.back().value("data").toObject();
        ASSERT_EQ(records.back().value("type").toString(), "summary");
        EXPECT_GE(summary.value("elapsed_secs").toDouble(), 0.0);
        summary.remove("elapsed_secs");
        records.back()["data"] = summary;
        if (reference.empty()) reference = records;
        EXPECT_EQ(records, reference) << "--jobs " << jobs;
    }
    // begin, url..., end for each listed file, in the order of the plain output.
    int status = -1;
    // The plain listing from one job, one path per line, must equal the paths of the begin
    // records, in the same order.
    const std::string plain = RunCommand(std::string("'") + FERRET_SCAN_EXE + "' --templates '" +
                                             templates + "' --jobs 1 '" + root + "' 2>/dev/null",
                                         &status);
    std::string listed;
    std::string open;
    std::map<std::string, std::vector<QJsonObject>> urls;
    std::map<std::string, QJsonObject> ends;
    // The last record is the summary, so the loop stops before it. A begin may not come while
    // another file is open, and every url or end record must carry the path of the open file.
    for (std::size_t i = 0; i + 1 < reference.size(); ++i) {
        const QString type = reference[i].value("type").toString();
        const QJsonObject data = reference[i].value("data").toObject();
        const std::string path = Bytes(data.value("path"));
        if (type == "begin") {
            EXPECT_TRUE(open.empty());
            open = path;
            listed += path + "\n";
        } else {
            EXPECT_EQ(path, open) << type.toStdString();
            if (type == "url") urls[path].push_back(data);
            if (type == "end") {
                ends[path] = data;
                open.clear();
            }
        }
    }
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(listed, plain);

    // Every url record stands where its offset and line say in the file's bytes.
    for (const auto& [path, records] : urls)
        for (const QJsonObject& u : records) {
            const std::string bytes = ReadFile(path);
            const std::string scheme = u.value("scheme").toString().toStdString();
            const std::string written = scheme + "://" + Bytes(u.value("url"));
            const auto offset = static_cast<std::size_t>(u.value("offset").toInteger());
            EXPECT_EQ(bytes.compare(offset, written.size(), written), 0) << path << " " << written;
            EXPECT_EQ(u.value("line").toInteger(),
                      1 + std::count(bytes.begin(), bytes.begin() + offset, '\n'));
        }
    const std::string odd = root + "/caf\xe9,\"q\".txt";
    ASSERT_EQ(urls[odd].size(), 3u);
    // The first match is the bare "://b.example/" at offset 3, which has no scheme field.
    EXPECT_FALSE(urls[odd][0].contains("scheme"));
    EXPECT_EQ(urls[odd][1].value("scheme").toString(), "http");
    EXPECT_EQ(Bytes(urls[odd][1].value("url")), "b.example/ ");
    EXPECT_EQ(urls[odd][2].value("scheme").toString(), "HTTP");
    EXPECT_EQ(urls[root + "/a.txt"].size(), 1u);
    EXPECT_EQ(urls.count(root + "/none.txt"), 0u);
    EXPECT_EQ(ends[root + "/a.txt"].value("unreadable").toBool(), false);
    EXPECT_FALSE(ends[root + "/a.txt"].contains("error"));
    EXPECT_EQ(ends[root + "/broken.htm"].value("unreadable").toBool(), true);
    EXPECT_EQ(ends[root + "/broken.htm"].value("error").toString(), "No such file or directory");

    const QJsonObject summary = reference.back().value("data").toObject();
    // 44 entries are visited and accepted but only 43 are listed, and the broken link is the one
    // unreadable file.
    EXPECT_EQ(summary.value("files_visited").toInteger(), 44);
    EXPECT_EQ(summary.value("files_accepted").toInteger(), 44);
    EXPECT_EQ(summary.value("files_listed").toInteger(), 43);
    EXPECT_EQ(summary.value("unreadable").toInteger(), 1);
}

TEST_F(StructuredOutput, CsvRowsAndRefusals)
{
    // Every URL in the tree contains "example/", so this filter keeps them all.
    const std::string out = Scan("--csv --jobs 3 --substring example/ 2>/dev/null");
    const std::string header = "path,scheme,url,offset,line,containers\r\n";
    ASSERT_EQ(out.compare(0, header.size(), header), 0);
    // A field is quoted only when it holds a comma or a quote. The odd path is wrapped in quotes
    // with each inner quote doubled, and the containers column is empty for plain files.
    EXPECT_NE(out.find("\r\n" + root + "/a.txt,https,a.example/x,4,1,\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n\"" + root + "/caf\xe9,\"\"q\"\".txt\",http,b.example/ ,17,3,\r\n"),
              std::string::npos);
    // The broken link has no URLs, so it gives no row.
    EXPECT_EQ(out.find("broken.htm"), std::string::npos);
    std::size_t rows = 0;
    // Counts the CRLF row ends: the header, a.txt, three in the odd file and one for each of the
    // 40 numbered files, 45 in all.
    for (std::size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
    EXPECT_EQ(rows, 1 + 1 + 3 + 40u);

    int status = -1;
    // Asking for --json and --csv together is refused with exit status 2. stderr is folded into
    // the output, which is not checked.
    RunCommand(std::string("'") + FERRET_SCAN_EXE + "' --json --csv '" + root + "' 2>&1", &status);
    EXPECT_EQ(status, 2);
}

// A file whose records run to megabytes is written whole and in place, for any number of jobs,
// in JSON and in CSV: past a few megabytes the records are not held but read again.
TEST_F(StructuredOutput, FileOfManyUrlsWrittenWhole)
{
    const std::string padding(60, 'p');
    std::string big;
    // 50000 lines of 81 to 85 bytes each, about 4 MB in all.
    for (int i = 0; i < 50000; ++i)
        big += "http://big.example/" + padding + std::to_string(i) + "\n";
    WriteFile(root + "/sub2/big.txt", big);
    // Counts the non-overlapping occurrences of mark in out.
    const auto urlsOf = [&](const std::string& out, const std::string& mark) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = out.find(mark, at)) != std::string::npos; at += mark.size())
            ++n;
        return n;
    };
    for (const char* form : {"--json", "--csv"}) {
        const std::string one = Scan(std::string(form) + " --jobs 1 2>/dev/null");
        const std::string many = Scan(std::string(form) + " --jobs 4 2>/dev/null");
        // Cuts off the JSON summary, whose time differs between runs. CSV has no summary, so find
        // gives npos and the whole output is kept.
        const auto withoutSummary = [](const std::string& out) {
            return out.substr(0, out.find("{\"type\":\"summary\""));
        };
        EXPECT_EQ(withoutSummary(many), withoutSummary(one)) << form;
        EXPECT_EQ(urlsOf(one, "big.example/" + padding), 50000u) << form;
        const std::string last = "big.example/" + padding + "49999";
        EXPECT_NE(
            one.find(std::string(form) == "--csv"
                         ? last + "," + std::to_string(big.size() - last.size() - 8) + ",50000,"
                         : last + "\"},\"scheme\":\"http\",\"offset\":" +
                               std::to_string(big.size() - last.size() - 8) + ",\"line\":50000}"),
            std::string::npos)
            << form;
    }
}
