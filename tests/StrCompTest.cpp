#include "base/TextCompare.h"
#include "groups/MaskMatch.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

using ferret::MatchPathMask;

TEST(MatchPathMask, TableOfCases)
{
    struct Case
    {
        const char* mask;
        const char* path;
        bool fits;
    };
    const Case cases[] = {
        {"*.txt", R"(c:\windows\start.txt)", true},
        {"*.TXT", R"(c:\windows\start.txt)", true},
        {"*.txt", R"(c:\docs\a.txt.bak)", false},
        {"*.txt", R"(c:\my.txt\readme.txt)", false},
        {R"(c:\temp\*)", R"(c:\temp\x.tmp)", true},
        {R"(c:\temp\*)", R"(c:\temp\)", false},
        {R"(c:\a*)", R"(c:\a)", false},
        {R"(c:\a*)", R"(c:\ab)", true},
        {"*a*", R"(c:\a)", true},
        {"*a**", R"(c:\a)", false},
        {"*a?", R"(c:\a)", true},
        {"*a?", R"(c:\ab)", false},
        {R"(c:\a?)", R"(c:\a)", false},
        {R"(c:\?\b.htm)", R"(c:\a\b.htm)", true},
        {R"(c:\a\b.ht?)", R"(c:\a\b.htm)", true},
        {"*.htm?", R"(c:\a\b.htm)", true},
        {"*.htm?", R"(c:\a\b.html)", false},
        {"*.htm*", R"(c:\a\b.html)", true},
        {"*a??.txt", R"(c:\windows\start.txt)", false},
        {"*a??.txt", R"(c:\windows\a.txt)", false},
        {R"(*\windows\*.dll)", R"(c:\windows\system\x.dll)", true},
        {"*ab", R"(c:\aab)", true},
        {"*ab", R"(c:\abab)", false},
        {"*", R"(c:\x)", true},
        {"*", "/", true},
        {"*?", R"(c:\x)", true},
        {"*?", "/home/a", true},
        {"?", R"(c:\a)", false},
        {"", R"(c:\a)", false},
        // Below the table: wildcards in the middle, ? as a literal after *, bytes beyond A-Z.
        {"a*c", "ac", true},
        {"*a?b", "xa?b", true},
        {"*a?b", "xazb", false},
        {"*\xC9t\xC9", "\xE9t\xE9", false},
        {"*\xE9t\xE9", "/x/\xE9t\xE9", true},
        // Linux paths.
        {"/home/*.txt", "/home/ana/notes.txt", true},
        {"*/.cache/*", "/home/ana/.cache/x", true},
        // Never read past either end.
        {"abc", "", false},
        {"*", "", false},
        {"abcdef", "abc", false},
        {"abc", "abcdef", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchPathMask(c.path, c.mask), c.fits) << c.mask << " vs " << c.path;
}

namespace {

// Texts held in a vector, named by handles that leave gaps, so that a handle is never taken
// for a position.
class VectorSource : public ferret::TextSource
{
public:
    explicit VectorSource(const std::vector<std::string>& texts) : texts_(texts) {}
    std::size_t Count() const override { return texts_.size(); }
    void ForEach(const std::function<void(std::uint64_t)>& each) const override
    {
        for (std::size_t i = 0; i < texts_.size(); ++i) each(i * 3 + 7);
    }
    std::string_view Text(std::uint64_t handle) const override { return texts_[(handle - 7) / 3]; }

private:
    const std::vector<std::string>& texts_;
};

// The definition: a stable sort by the one comparison, then each text that equals the one
// kept before it dropped.
std::vector<std::string> SortedByDefinition(std::vector<std::string> texts)
{
    std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return ferret::CompareNoCase(a, b) < 0;
    });
    std::vector<std::string> kept;
    for (std::string& t : texts)
        if (kept.empty() || ferret::CompareNoCase(kept.back(), t) != 0)
            kept.push_back(std::move(t));
    return kept;
}

} // namespace

// The sort over a text source keeps the same texts, in the same order and letter case, as the
// definition, in locales that compare letter by letter (C, English), that join letters (Czech
// "ch", Danish "aa"), and for bytes that no quick order can place (controls, the high half).
TEST(SortUniqueNoCase, TextSourceAgreesWithSortingStrings)
{
    struct Alphabet
    {
        const char* name;
        std::vector<std::string> pieces;
    };
    const Alphabet alphabets[] = {
        {"url-like", {"a", "A", "ch", "CH", "Ch", "c", "h", "i", "aa", "Aa", "z",
                      "Z", "-", "_",  "/",  ".",  "1", "2", " ", "?",  "`",  "\\"}},
        {"any bytes",
         {"a", "A", "\x01", std::string(1, '\0'), "\xe9", "\xc3\xa9", "\xc3\x89", "e", "E", "\x7f",
          "~"}},
    };
    for (const char* locale : {"C", "en_US", "cs_CZ", "da_DK"}) {
        // A thread of its own, so that the comparison is made afresh for the locale set here.
        std::thread([&] {
            const QLocale before;
            QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
            std::mt19937 rng(99);
            for (const Alphabet& alphabet : alphabets)
                for (int round = 0; round < 40; ++round) {
                    std::vector<std::string> texts;
                    const std::size_t count = rng() % 300;
                    for (std::size_t i = 0; i < count; ++i) {
                        if (!texts.empty() && rng() % 5 == 0) {
                            texts.push_back(texts[rng() % texts.size()]); // found again
                            continue;
                        }
                        std::string t;
                        for (std::size_t k = rng() % 14; k > 0; --k)
                            t += alphabet.pieces[rng() % alphabet.pieces.size()];
                        texts.push_back(t);
                    }
                    std::vector<std::string> got;
                    ferret::SortUniqueNoCase(VectorSource(texts), [&](std::uint64_t h) {
                        got.push_back(texts[(h - 7) / 3]);
                    });
                    ASSERT_EQ(got, SortedByDefinition(texts))
                        << locale << ", " << alphabet.name << ", round " << round;
                }
            QLocale::setDefault(before);
        }).join();
    }
}

// Orders that only the locale decides, written out: Czech sorts "ch" as one letter after "h",
// Danish sorts "aa" as the last letter, after "z"; English and C sort letter by letter. Case
// is ignored, and the first spelling of equal texts is kept.
TEST(SortUniqueNoCase, LocalesGiveTheirOwnOrder)
{
    struct Case
    {
        const char* locale;
        std::vector<std::string> texts, sorted;
    };
    const Case cases[] = {
        {"cs_CZ", {"i", "CH", "h", "cz", "c", "Ch", "d"}, {"c", "cz", "d", "h", "CH", "i"}},
        {"da_DK", {"aa", "z", "b", "a", "AA", "ab"}, {"a", "ab", "b", "z", "aa"}},
        {"en_US", {"i", "ch", "h", "aa", "z", "b"}, {"aa", "b", "ch", "h", "i", "z"}},
        {"C", {"i", "ch", "h", "aa", "z", "b"}, {"aa", "b", "ch", "h", "i", "z"}},
    };
    for (const Case& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        if (std::string(c.locale) != "C" && locale.language() == QLocale::C) {
            std::printf("skipping %s: the locale is not known here\n", c.locale);
            continue;
        }
        std::thread([&] {
            const QLocale before;
            QLocale::setDefault(locale);
            std::vector<std::string> got;
            ferret::SortUniqueNoCase(VectorSource(c.texts),
                                     [&](std::uint64_t h) { got.push_back(c.texts[(h - 7) / 3]); });
            EXPECT_EQ(got, c.sorted) << c.locale;
            for (std::size_t i = 1; i < c.sorted.size(); ++i)
                EXPECT_LT(ferret::CompareNoCase(c.sorted[i - 1], c.sorted[i]), 0)
                    << c.locale << ": " << c.sorted[i - 1] << " before " << c.sorted[i];
            QLocale::setDefault(before);
        }).join();
    }
}

// Texts that agree on their first two megabytes: sorted and told apart by what follows, without
// a step per eight bytes of what they share.
TEST(SortUniqueNoCase, TextsSharingALongStart)
{
    std::string start;
    while (start.size() < (2u << 20)) start += "ab/Cd.";
    const std::vector<std::string> texts = {start + "x",  start + "X", start + "a/", start,
                                            start + "A/", start + "-", "ab",         start + "x"};
    for (const char* locale : {"C", "en_US"}) {
        std::thread([&] {
            const QLocale before;
            QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
            std::vector<std::string> got;
            ferret::SortUniqueNoCase(VectorSource(texts),
                                     [&](std::uint64_t h) { got.push_back(texts[(h - 7) / 3]); });
            EXPECT_TRUE(got == SortedByDefinition(texts)) << locale;
            QLocale::setDefault(before);
        }).join();
    }
}
