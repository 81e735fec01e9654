/*
 * Tests ProfileFile's two writers. WriteMany must give the same serialized bytes as one Write per
 * pair. Both writers must refuse a section, key or value that could not be read back, leaving the
 * bytes unchanged. Each case parses fresh bytes and then copies the result, so both writers start
 * from equal state.
 */
#include "base/ProfileFile.h"
#include "base/ControlBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ferret;

// Writing many pairs at once gives the very bytes that writing them one by one gives.
TEST(ProfileFileTest, WriteManyIsWriteOneByOne)
{
    // The inputs cover an empty file, a last line with no line break, a comment line, two section
    // names that differ only in case, and a stray line before any section.
    const std::string files[] = {
        "",
        "[A]\r\nx=1\r\n\r\n[B]\r\ny=2",
        "[B]\r\nMode=1\r\n; note\r\n*.TXT=old\r\n[b]\r\nz=3\r\n",
        "junk\n[C]\rk=v\r\n",
    };
    // The pairs include keys that repeat with different case and a key and value padded with
    // spaces, so a later write of the same key is compared too.
    const std::vector<ProfileFile::Pair> writes[] = {
        {},
        {{"Mode", "0"}},
        {{"*.txt", "new"}, {" spaced ", " value "}, {"MODE", "1"}, {"*.htm", "0"}, {"*.HTM", "2"}},
    };
    for (const std::string& bytes : files) {
        // "A" appears only in some inputs, "b" matches only by case, and "New" appears in none, so
        // both finding and adding a section are compared.
        for (const char* section : {"A", "b", "New"}) {
            for (const auto& pairs : writes) {
                ProfileFile many = ProfileFile::Parse(bytes), oneByOne = many;
                many.WriteMany(section, pairs);
                for (const auto& [key, value] : pairs) oneByOne.Write(section, key, value);
                EXPECT_EQ(many.Serialize(), oneByOne.Serialize())
                    << section << " in " << bytes << " with " << pairs.size() << " pairs";
            }
        }
    }
}

// The profile writer itself refuses what it could not read back, with nothing changed, so that
// no caller can split a line.
TEST(ProfileFileTest, WritesRefuseTextThatWouldNotReadBack)
{
    const std::string bytes = "[A]\r\nx=1\r\n";
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
        bool written;
    };
    // Refused cases hold a line break, a bracketed key, or a key whose first non-space character
    // is ';'. Brackets or ';' later in a key or value, and tab or control bytes in a value, are
    // still written.
    const Case cases[] = {
        {"A", "k", "v", true},       {"A\n", "k", "v", false}, {"A", "k\r", "v", false},
        {"A", "k", "v\r\nw", false}, {"A", "[k]", "v", false}, {"A", " ;k", "v", false},
        {"A", "k[;]", "v;[", true},  {"[B]", "k", "v", true},  {"A", "k", "\tv\x01", true},
    };
    for (const Case& c : cases) {
        const std::string trace =
            EscapeControlBytes(std::string(c.section) + "|" + c.key + "|" + c.value);
        ProfileFile one = ProfileFile::Parse(bytes), many = one;
        EXPECT_EQ(one.Write(c.section, c.key, c.value), c.written) << trace;
        // The bad pair follows a good one, so a WriteMany that wrote pairs as it went would leave
        // y=2 behind and fail the byte check below.
        EXPECT_EQ(many.WriteMany(c.section, {{"y", "2"}, {c.key, c.value}}), c.written) << trace;
        if (c.written) continue;
        EXPECT_EQ(one.Serialize(), bytes) << trace;
        EXPECT_EQ(many.Serialize(), bytes) << trace << ": WriteMany wrote part of its pairs";
    }
}
