// The JSON Lines records: their exact shape, and names and texts of any bytes read back whole
// by a JSON parser.
#include "results/JsonLines.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

namespace ferret {
namespace {

// The bytes a {"text":...} or {"bytes":...} value stands for; `usedText` says which form it was.
std::string BytesOf(const QJsonValue& value, bool* usedText)
{
    // The expectation fails the test when the value is not an object with exactly one member, but
    // the function goes on regardless: a "text" member is returned as UTF-8, and otherwise the
    // "bytes" member is decoded.
    const QJsonObject object = value.toObject();
    EXPECT_EQ(object.size(), 1);
    *usedText = object.contains("text");
    if (*usedText) return object.value("text").toString().toStdString();
    // The base64 letters are plain ASCII, so toLatin1 passes them through unchanged; decoding is
    // strict, so a malformed value does not come back as the expected bytes.
    const QByteArray decoded = QByteArray::fromBase64(object.value("bytes").toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    return decoded.toStdString();
}

// Returns the record's top-level object and fails the test unless the line is one complete,
// parseable JSON record ended by its only line feed.
QJsonObject Parse(const std::string& line)
{
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The only line feed must be the last byte, so any line feed inside a name has to be escaped
    // by the writer; for "a\nb\n", find gives 1 rather than 3.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one record, one line: " << line;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    // On a parse error the message names the error and shows the whole line, so the failing record
    // can be read in the test output.
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << " in " << line;
    return document.object();
}

// The records are compared as exact strings, so member order, spacing and the left-out members all
// count; the URL argument's fields are address, scheme, offset, line, container steps and
// encoding, in that order.
TEST(JsonLines, RecordsHaveTheirMembersInOrderAndLeaveOutWhatDoesNotApply)
{
    const JsonFileRecords a("/d/a.txt");
    EXPECT_EQ(a.Begin(), "{\"type\":\"begin\",\"data\":{\"path\":{\"text\":\"/d/a.txt\"}}}\n");
    EXPECT_EQ(a.Url({"a.example/x", "https", 4, 1, {}, ""}),
              "{\"type\":\"url\",\"data\":{\"path\":{\"text\":\"/d/"
              "a.txt\"},\"url\":{\"text\":\"a.example/x\"},"
              "\"scheme\":\"https\",\"offset\":4,\"line\":1}}\n");
    // An empty scheme drops the "scheme" member; with no steps and an empty encoding, "containers"
    // and "encoding" are dropped as well.
    EXPECT_EQ(a.Url({"x.example", "", 0, 1, {}, ""}),
              "{\"type\":\"url\",\"data\":{\"path\":{\"text\":\"/d/"
              "a.txt\"},\"url\":{\"text\":\"x.example\"},"
              "\"offset\":0,\"line\":1}}\n");
    EXPECT_EQ(
        a.End(false),
        "{\"type\":\"end\",\"data\":{\"path\":{\"text\":\"/d/a.txt\"},\"unreadable\":false}}\n");

    const JsonFileRecords b("/d/b.tgz");
    // A step whose member is nullopt is written as its kind alone; a named member is wrapped like
    // any other name, as {"text":...}.
    EXPECT_EQ(
        b.Url({"b.example/", "http", 120, 3, {{"gzip", std::nullopt}, {"tar", "docs/b.html"}}, ""}),
        "{\"type\":\"url\",\"data\":{\"path\":{\"text\":\"/d/"
        "b.tgz\"},\"url\":{\"text\":\"b.example/\"},"
        "\"scheme\":\"http\",\"offset\":120,\"line\":3,"
        "\"containers\":[{\"kind\":\"gzip\"},{\"kind\":\"tar\",\"member\":{\"text\":\"docs/"
        "b.html\"}}]}}\n");
    // The offset of 2^64-1 must come out digit for digit, so it is written as an unsigned 64-bit
    // integer; a double cannot hold it and would print 18446744073709551616. The encoding member
    // comes last.
    EXPECT_EQ(
        b.Url({"w.example", "http", 18446744073709551615u, 7, {{"zip", "w.txt"}}, "utf-16be"}),
        "{\"type\":\"url\",\"data\":{\"path\":{\"text\":\"/d/"
        "b.tgz\"},\"url\":{\"text\":\"w.example\"},"
        "\"scheme\":\"http\",\"offset\":18446744073709551615,\"line\":7,"
        "\"containers\":[{\"kind\":\"zip\",\"member\":{\"text\":\"w.txt\"}}],\"encoding\":\"utf-"
        "16be\"}}\n");

    // The path holds a byte that is not valid UTF-8, so each record written for it carries the
    // path as {"bytes":...} in base64, the same string all three times.
    const JsonFileRecords bad("/d/caf\xe9.txt");
    EXPECT_EQ(
        bad.End(true, "Permission denied"),
        "{\"type\":\"end\",\"data\":{\"path\":{\"bytes\":\"L2QvY2Fm6S50eHQ=\"},\"unreadable\":true,"
        "\"error\":\"Permission denied\"}}\n");
    // With no reason given, an unreadable file's record has no "error" member.
    EXPECT_EQ(bad.End(true), "{\"type\":\"end\",\"data\":{\"path\":{\"bytes\":\"L2QvY2Fm6S50eHQ=\"}"
                             ",\"unreadable\":true}}\n");
    // A reason given for a file that was read is no reason: it is not written.
    EXPECT_EQ(bad.End(false, "stale"), "{\"type\":\"end\",\"data\":{\"path\":{\"bytes\":"
                                       "\"L2QvY2Fm6S50eHQ=\"},\"unreadable\":false}}\n");

    // The six summary values are written in the order they are given: files visited, accepted,
    // listed, unreadable, bytes read and elapsed seconds; 0.01 comes out as 0.01.
    EXPECT_EQ(JsonSummaryRecord({3, 3, 2, 1, 1234, 0.01}),
              "{\"type\":\"summary\",\"data\":{\"files_visited\":3,\"files_accepted\":3,\"files_"
              "listed\":2,"
              "\"unreadable\":1,\"bytes_read\":1234,\"elapsed_secs\":0.01}}\n");
}

// Each case puts the same bytes into the path, the URL and a tar member name, then parses the
// records with QtCore and checks that every one comes back byte for byte, in the form the case
// expects.
TEST(JsonLines, NamesAndTextsOfAnyBytesComeBackWhole)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool asText; // valid UTF-8, so written as {"text":...}
    };
    using namespace std::string_literals;
    // Control bytes, NUL and a byte-order mark inside a name are all valid UTF-8 and stay text; a
    // lone Latin-1 byte, a cut-off sequence, an overlong form and an encoded surrogate are not,
    // and go to base64. The "s" suffix on the NUL case builds a std::string from the whole
    // literal, so the bytes after the NUL are kept.
    const Case cases[] = {
        {"plain", "/d/a.txt", true},
        {"empty", "", true},
        {"quotes and backslash", "/d/say \"hi\"\\there.txt", true},
        {"comma", "/d/a,b.txt", true},
        {"line feed and CR", "/d/line\nfeed\r.txt", true},
        {"tab and control bytes", "/d/\t\x01\x1f\x7f.txt", true},
        {"NUL", "/d/a\0b"s, true},
        {"UTF-8 letters", "/d/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"byte-order mark inside", "/d/a\xef\xbb\xbf.txt", true},
        {"Latin-1 byte", "/d/caf\xe9.txt", false},
        {"cut-off sequence at the end", "/d/a\xc3", false},
        {"overlong slash", "/d/\xc0\xaf", false},
        {"encoded surrogate", "/d/\xed\xa0\x80", false},
        {"0xFF", "\xff", false},
        {"invalid with quote and line feed", "\xfe\"\n,", false},
    };
    for (const Case& c : cases) {
        // Every failure in this iteration names the case it came from.
        SCOPED_TRACE(c.what);
        const JsonFileRecords records(c.bytes);
        const QJsonObject url = Parse(records.Url({c.bytes, "http", 5, 2, {{"tar", c.bytes}}, ""}));
        ASSERT_EQ(url.value("type").toString(), "url");
        const QJsonObject data = url.value("data").toObject();
        bool usedText = false;
        // BytesOf sets usedText on each call, so the flag checked next belongs to the value just
        // read.
        EXPECT_EQ(BytesOf(data.value("path"), &usedText), c.bytes);
        EXPECT_EQ(usedText, c.asText);
        EXPECT_EQ(BytesOf(data.value("url"), &usedText), c.bytes);
        EXPECT_EQ(usedText, c.asText);
        // The single tar step is the first and only element of the "containers" array.
        const QJsonObject step = data.value("containers").toArray().at(0).toObject();
        EXPECT_EQ(step.value("kind").toString(), "tar");
        EXPECT_EQ(BytesOf(step.value("member"), &usedText), c.bytes);
        EXPECT_EQ(data.value("offset").toInteger(), 5);
        EXPECT_EQ(data.value("line").toInteger(), 2);

        // An unreadable End with a reason is checked as well: its path survives the same round
        // trip, and the reason and the flag come back as given.
        const QJsonObject end = Parse(records.End(true, "No such file or directory"));
        EXPECT_EQ(BytesOf(end.value("data").toObject().value("path"), &usedText), c.bytes);
        EXPECT_EQ(end.value("data").toObject().value("error").toString(),
                  "No such file or directory");
        EXPECT_TRUE(end.value("data").toObject().value("unreadable").toBool());
    }
    // A name that begins with a byte-order mark keeps it. QtCore's reader drops a mark at the
    // start of a string, so this one is checked on the bytes written.
    EXPECT_EQ(JsonBytesValue("\xef\xbb\xbf/d/bom.txt"), "{\"text\":\"\xef\xbb\xbf/d/bom.txt\"}");
}

} // namespace
} // namespace ferret
