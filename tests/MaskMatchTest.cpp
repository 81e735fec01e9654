/*
 * Checks MatchPathMask against a table of mask, path and expected result, one check per row, so a
 * failing row prints its own mask and path.
 */
#include "groups/MaskMatch.h"
#include "base/TextCompare.h"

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
    // Per the table, a mask must fit the whole path, so "*.txt" rejects "a.txt.bak". A star never
    // fits an empty run: "c:\a*" rejects "c:\a" and "*" rejects an empty path. Letter case is
    // ignored, so "*.TXT" fits "start.txt".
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
        // More: wildcards in the middle, ? as a literal after *, bytes beyond A-Z.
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
