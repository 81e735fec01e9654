// Work that must stay linear, on inputs large enough that quadratic work would take many
// minutes: CTest gives each of these tests a time limit (tests/CMakeLists.txt) that linear work
// meets many times over, on a loaded machine and under the sanitizers. The answers are checked
// too, but they are the same either way: the limit is what fails a quadratic change.
#include "groups/GroupStore.h"
#include "groups/MaskMatch.h"
#include "scan/UrlScan.h"
#include "tests/TestUtil.h"
#include "tests/UrlReference.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ferret;
using ferret::test::TempDir;
using ferret::test::WriteFile;

// A block of separators inside one run that never ends: every one fails the cap. A separator
// whose run was measured by an earlier one must not measure it again (4,096 separators, runs
// of up to 16 KiB): many blocks, as a scan of a large file reads them.
TEST(Bounds, LaterSeparatorsInsideOverlongRunsStayLinear)
{
    std::string b;
    while (b.size() < kUrlBlockSize) b += "a://";
    b.resize(kUrlBlockSize - 1);
    const std::vector<std::string> expected = test::ReferenceSearch(b, false);
    ASSERT_EQ(test::FastSearch(b, false), expected);
    constexpr std::size_t kRounds = 20000;
    std::size_t texts = 0;
    for (std::size_t round = 0; round < kRounds; ++round)
        SearchUrlBlock(reinterpret_cast<const unsigned char*>(b.data()), b.size(), false,
                       [&](std::string_view) {
                           ++texts;
                           return true;
                       });
    EXPECT_EQ(texts, kRounds * expected.size());
}

// A store of many sections of one name: deleting, renaming and deleting a mask take one pass
// each (moving the rest of the file once per section would be quadratic).
TEST(Bounds, ManySectionsOfOneNameStayCheap)
{
    constexpr int kSections = 400000;
    std::string bytes;
    for (int i = 0; i < kSections; ++i)
        bytes += (i % 2 ? "[H]\r\nh" : "[G]\r\ng") + std::to_string(i) + "=0\r\n";
    TempDir dir;
    const GroupStore store(dir.file("Templates.dat"));
    using Names = std::vector<std::string>;
    struct Case
    {
        const char* what;
        std::function<void()> op;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"delete the group", [&] { store.DeleteGroup("G"); },
         [&] {
             EXPECT_EQ(store.ListGroups(), (Names{"H"}));
             EXPECT_EQ(store.ReadGroup("H").Masks.size(), kSections / 2u);
         }},
        {"delete a mask of it", [&] { store.DeleteMask("g", "G38000"); },
         [&] { EXPECT_EQ(store.ReadGroup("G").Masks.size(), kSections / 2u - 1); }},
        {"rename it", [&] { store.RenameGroup("G", "Renamed"); },
         [&] {
             EXPECT_EQ(store.ListGroups(), (Names{"H", "Renamed"}));
             const FileGroup renamed = store.ReadGroup("Renamed");
             ASSERT_EQ(renamed.Masks.size(), kSections / 2u);
             EXPECT_EQ(renamed.Masks.front().Mask, "g0");
             EXPECT_EQ(renamed.Masks.back().Mask, "g" + std::to_string(kSections - 2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(store.path(), bytes);
        c.op();
        c.check();
    }
}

// Long runs of stars and long paths: a run is stepped over once, and each segment is searched
// once from where the last one ended (a pass over the path per star would be quadratic).
TEST(Bounds, LongStarRunsAndPathsStayLinear)
{
    const std::string manyAs(4000000, 'a');
    const std::string stars(400000, '*');
    struct Case
    {
        std::string mask, path;
        bool fits;
    };
    const Case cases[] = {
        {stars + "x", manyAs + "x", true},
        {stars + "x", manyAs, false},
        {"a" + stars + "a" + stars + "b", manyAs, false},
        {"a*a*a*a*a*b", manyAs, false},
        {"a*a*a*a*a*b", manyAs + "b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchPathMask(c.path, c.mask), c.fits)
            << c.mask.size() << " vs " << c.path.size();
}
