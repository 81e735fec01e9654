// URL texts written as 16-bit characters (UTF-16, either byte order, with or without a byte-order
// mark). The separator is "://" as three 16-bit units; the text is the run of units that follow
// it, each a URL character (see IsUrlChar) with a zero high byte, cut as a byte text is: the
// first other unit ends it, and a text longer than the cap is no text (2047 units when a stop
// unit ends it, 2048 when it runs to the end of the data). The text is the ASCII of its units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// A 16-bit text found with its place: the scheme before it, the stream offset of its first unit
// (of the scheme when there is one, else of the separator), its line (1 plus the 16-bit line
// feeds, 0x000A in the same byte order and alignment, before it) and its byte order.
struct Utf16Place
{
    std::string_view text;
    std::string_view scheme;
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
    bool little = true;
};

// Searches a byte stream handed over in pieces of any size; the texts found do not depend on
// how the stream is cut. Where a separator reads both ways (a zero byte before and after it),
// the reading whose separator starts at an even offset of the stream is taken. Memory is
// bounded (one 64 KiB buffer); time is linear in the stream, whatever its content.
class Utf16UrlSearch
{
public:
    // `onText` gets each text in stream order; returning false stops the search.
    explicit Utf16UrlSearch(std::function<bool(std::string_view)> onText);
    // The same, handing `onText` each text with the scheme written before its separator in the
    // same 16-bit units (see SchemeBefore in UrlScan.h), "" when none fits.
    explicit Utf16UrlSearch(std::function<bool(std::string_view, std::string_view)> onText);
    // The same, handing `onText` each text with its place.
    explicit Utf16UrlSearch(std::function<bool(const Utf16Place&)> onText);
    // Adds bytes; false once `onText` has stopped the search (later calls do nothing).
    bool Feed(const unsigned char* data, std::size_t n);
    // Ends the stream: searches what is left. False when `onText` stopped the search.
    bool Finish();

private:
    struct Run
    {
        std::uint64_t start = 1, end = 0; // stream offsets; empty when start > end
        bool stopped = false;             // ended by a stop unit or the data, not by the cap
    };
    bool Search(bool final);

    // The scheme of the text whose separator starts at buffer position `separator`.
    void ReadScheme(std::size_t separator, bool little);

    std::function<bool(std::string_view)> onText_;
    std::function<bool(std::string_view, std::string_view)> onSchemed_;
    std::function<bool(const Utf16Place&)> onPlace_;
    // Counts the 16-bit line feeds that start before the stream offset `end` (with places only).
    void CountLineFeeds(std::uint64_t end);
    std::uint64_t countedTo_ = 0;
    std::uint64_t lineFeeds_[2][2] = {}; // by byte order (1 little) and parity of their start
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t n_ = 0;        // bytes held
    std::size_t from_ = 0;     // positions below this were searched
    std::uint64_t base_ = 0;   // stream offset of buf_[0]
    std::uint64_t skipTo_ = 0; // separators before this stream offset lie inside a taken text
    Run runs_[2][2];           // last measured run by byte order and parity of its start
    bool stopped_ = false;
    std::string text_;
    std::string scheme_;
};

// Every 16-bit URL text of `bytes`, in order (for tests and fuzzing).
std::vector<std::string> FindUtf16UrlTexts(std::string_view bytes);
// The same, each text after its scheme and "://" (just the text when it has no scheme).
std::vector<std::string> FindUtf16SchemedTexts(std::string_view bytes);

} // namespace ferret
