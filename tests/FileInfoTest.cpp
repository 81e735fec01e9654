#include "base/TextCompare.h"
#include "filetypes/FileTypeDictionary.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <thread>

#include <QLocale>

using namespace ferret;
using ferret::test::TempDir;
using ferret::test::WriteFile;

TEST(FileInfo, DisplayTextPrefersTheUsersDescription)
{
    TFileExtInfo info;
    EXPECT_EQ(info.DisplayText(), "");
    EXPECT_EQ(info.Flags, 0);
    info.Info = "Text";
    EXPECT_EQ(info.DisplayText(), "Text");
    info.Description = "My notes";
    EXPECT_EQ(info.DisplayText(), "My notes");
}

TEST(FileInfo, ListKeepsOneSortedEntryPerKey)
{
    TFileExtInfoList list;
    auto make = [](const char* text) {
        auto info = std::make_unique<TFileExtInfo>();
        info->Info = text;
        return info;
    };
    list.Add(".txt", make("first"));
    list.Add("Makefile", make("make"));
    list.Add(".TXT", make("second"));
    list.Add(".c", make("C"));
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Key(0), ".c");
    EXPECT_EQ(list.Key(1), ".txt") << "the spelling first added stays";
    EXPECT_EQ(list.Key(2), "Makefile");
    EXPECT_EQ(list.Find(".Txt")->Info, "second") << "a later record replaces the earlier";
    EXPECT_EQ(list.Find(".md"), nullptr);
}

TEST(FileInfo, LoadAndGetInfo)
{
    TempDir dir;
    const std::string path = dir.file("Dictionary.dat");
    WriteFile(path, "[Other]\r\n.zip=ignored\r\n"
                    "[Extensions]\r\n"
                    ".txt=Text Document\r\n"
                    ".gz=Gzip archive\r\n"
                    ".dat=Data\r\n"
                    ".eq=a=b\r\n"
                    ".empty=\r\n"
                    "no equals sign\r\n"
                    ".TXT=duplicate, not loaded\r\n"
                    ".both=extension\r\n"
                    "[Special Files]\r\n"
                    "Makefile=Build rules\r\n"
                    "index.dat=Index file\r\n"
                    ".both=special\r\n");
    TFileExtInfoList list;
    list.Load(path);
    struct Case
    {
        const char* text;
        const char* info;
    };
    const Case cases[] = {
        {R"(C:\Docs\Read.TXT)", "Text Document"},
        {"/home/ana/notes.txt", "Text Document"},
        {"/home/a/Makefile", "Build rules"},
        {R"(C:\Src\makefile)", "Build rules"},
        {R"(C:\Data\archive.tar.gz)", "Gzip archive"},
        {"/srv/x/Index.dat", "Index file"},
        {"/srv/x/other.dat", "Data"},
        {R"(C:\bin\README)", ""},
        {"*.txt", "Text Document"},
        {R"(c:\temp\*)", ""},
        {"*.ht?", ""},
        {R"(*\Index.dat)", "Index file"},
        {"*/index.DAT", "Index file"},
        {"x.eq", "a=b"},
        {"x.empty", ""},
        {"x.zip", ""},
        {"x.both", "special"},
        {"/dir.txt/file", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(list.GetInfo(c.text), c.info) << c.text;

    TFileExtInfoList missing;
    missing.Load(dir.file("absent.dat"));
    EXPECT_EQ(missing.Count(), 0u);
    EXPECT_EQ(missing.GetInfo("a.txt"), "");
}

TEST(FileInfo, GeneratedDictionaryDescribesCommonTypes)
{
    TFileExtInfoList list;
    list.Load(FERRET_BUILD_DIR "/Dictionary.dat");
    for (const char* name : {"a.txt", "a.html", "a.pdf", "a.png", "/src/Makefile"})
        EXPECT_NE(list.GetInfo(name), "") << name;
    // An extension reads as the type whose own extension it is, else as the type the
    // database gives a file of that name: never as a type that merely accepts it too.
    for (const char* name : {"a.html", "a.htm", "A.HTM"})
        EXPECT_EQ(list.GetInfo(name), "HTML document") << name;
}

// A long dictionary loads as the same keys added one by one would give: one entry per key in
// sorted order, the first spelling kept and the last description winning. (Loading used to
// insert each key into the sorted list, quadratic in the number of keys.)
TEST(FileInfo, LongDictionaryLoadsAsKeysAddedOneByOne)
{
    TempDir dir;
    std::string extensions = "[Extensions]\r\n", special = "[Special Files]\r\n";
    TFileExtInfoList added;
    std::vector<std::pair<std::string, std::string>> order;
    for (int i = 0; i < 20000; ++i) {
        const std::string key = "." + std::to_string((i * 7919) % 15000) + (i % 3 ? "x" : "X");
        extensions += key + "=type " + std::to_string(i) + "\r\n";
        order.emplace_back(key, "type " + std::to_string(i));
        if (i % 5 == 0) {
            const std::string name = "Name" + std::to_string(i % 700);
            special += name + "=special " + std::to_string(i) + "\r\n";
        }
    }
    for (int i = 0; i < 20000; i += 5)
        order.emplace_back("Name" + std::to_string(i % 700), "special " + std::to_string(i));
    WriteFile(dir.file("Dictionary.dat"), extensions + special);
    // The profile reader keeps the first line of equal keys within a section.
    std::vector<std::pair<std::string, std::string>> firstOfEach;
    std::set<std::string> seen;
    for (const auto& [key, value] : order) {
        std::string lowered = key;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (seen.insert(lowered).second) firstOfEach.emplace_back(key, value);
    }
    for (const auto& [key, value] : firstOfEach) {
        auto info = std::make_unique<TFileExtInfo>();
        info->Info = value;
        added.Add(key, std::move(info));
    }

    TFileExtInfoList loaded;
    loaded.Load(dir.file("Dictionary.dat"));
    ASSERT_EQ(loaded.Count(), added.Count());
    for (std::size_t i = 0; i < added.Count(); ++i) {
        ASSERT_EQ(loaded.Key(i), added.Key(i)) << i;
        EXPECT_EQ(loaded.Find(added.Key(i))->Info, added.Find(added.Key(i))->Info) << i;
    }
}

// Under a locale whose collation ignores control characters, texts that differ only in them
// are still different keys: an empty name finds no key of NUL bytes, ".t\x01xt" is not ".txt".
// Sorting, lookup and CompareNoCase agree for every byte string.
TEST(FileInfo, OneComparisonForEveryByteString)
{
    TempDir dir;
    const std::string nuls(22, '\0');
    WriteFile(dir.file("Dictionary.dat"), "[Extensions]\r\n" + nuls + "=all NUL\r\n" +
                                              ".t\x01xt=odd\r\n.htm=HTML document\r\n");
    // A thread of its own, so that the collation is made afresh for the locale set here.
    std::thread([&] {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TFileExtInfoList list;
        list.Load(dir.file("Dictionary.dat"));
        EXPECT_EQ(list.Count(), 3u);
        EXPECT_EQ(list.GetInfo("/home/ana/"), "");
        EXPECT_EQ(list.GetInfo("/home/ana/notes.txt"), "");
        EXPECT_EQ(list.GetInfo(std::string("/home/ana/notes.t\x01xt")), "odd");
        EXPECT_EQ(list.GetInfo("/www/INDEX.HTM"), "HTML document");
        EXPECT_NE(CompareNoCase(nuls, ""), 0);
        EXPECT_EQ(CompareNoCase("ABC.txt", "abc.TXT"), 0);
        const auto sign = [](int r) { return (r > 0) - (r < 0); };
        for (const std::string& a : {nuls, std::string(""), std::string(".t\x01xt"),
                                     std::string(".txt"), std::string(".TXT")})
            for (const std::string& b : {nuls, std::string(""), std::string(".txt")})
                EXPECT_EQ(sign(CompareNoCase(a, b)), -sign(CompareNoCase(b, a)));
        QLocale::setDefault(before);
    }).join();
}
