// URL detection in raw file content.
//
// A URL text is the run of URL characters that follows the three bytes "://". Files are read
// as raw bytes in blocks of 16384 bytes at a stride of 14336, so consecutive blocks overlap
// by 2048 bytes, the cap on a URL text. Nothing is decoded.
#pragma once

#include "base/FileAccess.h"
#include "scan/UrlOccurrence.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

inline constexpr std::size_t kUrlBlockSize = 16384;
inline constexpr std::size_t kUrlBlockStride = 14336;
inline constexpr std::size_t kUrlTextCap = 2048;

// The offset past which the raw read of a file never reads, for the size the file had when it
// was opened: the end of its last block. A file that grows is read no further; one whose size
// says 0 (a proc file) yields one block at most.
constexpr std::uint64_t RawReadEnd(std::uint64_t size)
{
    return size / kUrlBlockStride * kUrlBlockStride + kUrlBlockSize;
}

// True for the bytes that may stand in a URL text: 0x20..0x7E less " < > [ ] ^ { | } ~.
bool IsUrlChar(unsigned char c);

// A URL text as listed (no scheme), with the scheme written before its "://" in the file where
// it was found first: as written (letter case kept), "" when none fits.
struct SchemedUrl
{
    std::string text;
    std::string scheme;
    bool operator==(const SchemedUrl&) const = default;
};

// The longest scheme taken: a longer one is no scheme.
inline constexpr std::size_t kSchemeCap = 32;
// How many bytes before a separator decide its scheme: the cap and one more, which tells a
// run that is too long from one that fits.
inline constexpr std::size_t kSchemeLookBack = kSchemeCap + 1;

// The first byte of a scheme: an ASCII letter.
inline bool IsSchemeLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The bytes of a scheme: ASCII letters, digits, '+', '-' and '.'.
inline bool IsSchemeChar(unsigned char c)
{
    return IsSchemeLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme written right before the separator at `separator`, reading back no further than
// `floor` (the first byte that may be read): of the run of scheme characters that ends there,
// the part from its first letter on; empty when that run holds no letter or is longer than
// kSchemeCap (a long run is taken for data, not a name). The view points into the bytes read.
std::string_view SchemeBefore(const unsigned char* separator, const unsigned char* floor);

// The length of the scheme that ends right before a separator, for any width of character:
// `back(i)` is the character i places before the separator (0 the nearest; 0 for a character
// that is not one byte wide) and `available` how many may be read back. 0 when none fits.
template <class Back>
std::size_t SchemeLength(std::size_t available, Back&& back)
{
    const std::size_t most = available < kSchemeLookBack ? available : kSchemeLookBack;
    std::size_t run = 0;
    while (run < most && IsSchemeChar(back(run))) ++run;
    if (run > kSchemeCap) return 0;
    // The scheme is the longest end of the run that starts with a letter.
    while (run > 0 && !IsSchemeLetter(back(run - 1))) --run;
    return run;
}

// The URL text that starts at the 0-based position `start` of a block whose data is its first
// `n` bytes; empty when a stop character stands at `start` or the run is longer than the cap
// (2047 bytes when a stop character ends it, 2048 when it runs to the end of the data).
// Reads the block only between `start` and `n`. Requires start < n <= block.size().
std::string ExtractUrl(std::string_view block, std::size_t start, std::size_t n);

// Calls `onText` for each URL text of one block, in position order, until it returns false.
// `fullBlock` says that the block was read whole (16384 bytes), so a text that runs to its end
// with the separator in the last 2048 bytes is left to the next block, which sees it whole.
// Returns false when `onText` stopped the search.
template <class OnText>
bool SearchUrlBlock(const unsigned char* data, std::size_t n, bool fullBlock, OnText&& onText);

// Asked between the pieces of a file being read: false ends the read there. An empty function
// never ends it. Every reader of the tree takes this one form.
using KeepReading = std::function<bool()>;

// Whether `text` passes the user's substring filter: exact, case-sensitive, empty passes all.
inline bool PassesSubstring(std::string_view text, std::string_view substring)
{
    return substring.empty() || text.find(substring) != std::string_view::npos;
}

// 1 when some URL text of the file at `path` passes the filter (stops reading there), 0 when
// none does (also for anything that is not a regular file: FIFOs are never waited on), -1 when
// the file cannot be opened or a read fails before a passing text was found. Never throws for
// I/O failures; blocks for as long as reading the file takes.
int CheckFileUrls(const std::string& path, std::string_view substring, FileAccess& fs = RealFs());

// The same for a file that the caller has opened (`opened` is what open or openAt answered).
int CheckFileUrls(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring);

// What CheckFileUrls answers when `keepReading` ended the read.
inline constexpr int kCheckInterrupted = 2;
// The same, asking `keepReading` before every block after the first: when it answers false the
// read ends there and the answer is kCheckInterrupted, whatever was found so far.
int CheckFileUrls(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
                  const KeepReading& keepReading);

// Every URL text of the file that passes the filter, sorted by the locale-aware comparison
// that ignores case (see TextCompare.h) and free of duplicates under it, each in the letter
// case found first. Empty when the file cannot be opened; the texts found before a read error.
// `keepReading`, when not empty, is asked before every block after the first: when it answers
// false the read ends there and the texts found so far are answered, sorted the same.
std::vector<std::string> ListFileUrls(const std::string& path, std::string_view substring,
                                      FileAccess& fs = RealFs(),
                                      const KeepReading& keepReading = {});

// The same texts in the same order, each handed to `onText`, without a string per text: the
// texts are held once each in large blocks, and the bytes seen by `onText` are valid only
// during the call. Needs the bytes of the distinct texts plus at most about 35 bytes for each
// (where the sort needs keys, see TextCompare.h, a key each as well). `keepReading`, when not
// empty, is asked before every block after the first: when it answers false the read ends there
// and the texts found so far are handed over.
void ListFileUrls(const std::string& path, std::string_view substring,
                  const std::function<void(std::string_view)>& onText, FileAccess& fs = RealFs(),
                  const KeepReading& keepReading = {});

// Every URL text of the file as ListFileUrls lists it (the same texts in the same order), each
// with its scheme (see SchemedUrl, SchemeBefore). A scheme may begin in the block before the
// separator's: the bytes before each block are kept for it.
std::vector<SchemedUrl> ListFileUrlsWithSchemes(const std::string& path, std::string_view substring,
                                                FileAccess& fs = RealFs(),
                                                const KeepReading& keepReading = {});

// Every occurrence of a URL text in the file at `path` that passes `substring`, in file order,
// each place once (see OccurrencePlaces), handed to `onOccurrence`. A file that is not regular
// yields nothing and counts as readable. Never throws for I/O failures; blocks for the read.
VisitResult VisitFileUrls(const std::string& path, std::string_view substring,
                          const OnOccurrence& onOccurrence, FileAccess& fs = RealFs(),
                          const KeepReading& keepReading = {});
// The same for a file opened already (`opened` is what open or openAt answered).
VisitResult VisitFileUrls(ScannedFile& file, ScannedFile::OpenResult opened,
                          std::string_view substring, const OnOccurrence& onOccurrence,
                          const KeepReading& keepReading = {});

// Turns the texts that SearchUrlBlock finds in the overlapping blocks of one stream into
// places: offset and line of each, and its scheme. Each place is reported once: a text that
// starts before the end of the last text reported lies in the overlap (or inside that text)
// and was seen already. Line feeds are counted once each, as the blocks go by.
class OccurrencePlaces
{
public:
    // A block was read: its `n` bytes at `data` begin at `offset` of the stream; `floor` is the
    // first byte before `data` that a scheme may be read back to (kept bytes of the block before).
    void BlockRead(const unsigned char* data, std::size_t n, std::uint64_t offset,
                   const unsigned char* floor)
    {
        data_ = data;
        n_ = n;
        offset_ = offset;
        floor_ = floor;
    }
    // For a text (a view into the current block) found by SearchUrlBlock: false when its place
    // was reported already; else sets the scheme, offset and line of `out` (not its text).
    bool Place(std::string_view text, UrlOccurrence& out);
    // The block was searched: its line feeds before the next block's start are counted now,
    // while its bytes are still there.
    void BlockDone();

private:
    void CountTo(std::uint64_t end);
    const unsigned char* data_ = nullptr;
    const unsigned char* floor_ = nullptr;
    std::size_t n_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t coveredEnd_ = 0; // end of the last text reported
    std::uint64_t countedTo_ = 0;  // line feeds are counted before this offset
    std::uint64_t lineFeeds_ = 0;
};

// ---- implementation of the block search (a template so that the callback inlines) ----

namespace detail {
extern const std::array<bool, 256> kUrlCharTable;
// The first position p in [from, to) where p[0..2] is "://", or nullptr. Reads up to to + 1.
const unsigned char* FindSeparator(const unsigned char* from, const unsigned char* to);
// The line feeds in [from, to).
std::uint64_t CountLineFeeds(const unsigned char* from, const unsigned char* to);
} // namespace detail

template <class OnText>
bool SearchUrlBlock(const unsigned char* data, std::size_t n, bool fullBlock, OnText&& onText)
{
    if (n < 8) return true;
    // A separator needs at least five bytes of the block after it.
    const std::size_t lastSeparator = n - 8;
    const std::size_t lateSeparator = n >= kUrlTextCap ? n - kUrlTextCap : 0;
    // The run of URL characters last measured: [runStart, runEnd), where runEnd is a stop
    // character or the end of the data. A later separator inside it shares its end, so no
    // byte is measured twice and the search stays linear however many separators fail.
    std::size_t runStart = 1, runEnd = 0;
    std::size_t p = 0;
    while (p <= lastSeparator) {
        const unsigned char* hit = detail::FindSeparator(data + p, data + lastSeparator + 1);
        if (!hit) break;
        p = static_cast<std::size_t>(hit - data);
        const std::size_t start = p + 3;
        if (start < runStart || start > runEnd) {
            std::size_t e = start;
            while (e < n && detail::kUrlCharTable[data[e]]) ++e;
            runStart = start;
            runEnd = e;
        }
        const std::size_t len = runEnd - start;
        const bool toEnd = runEnd == n;
        bool taken = len > 0 && len <= (toEnd ? kUrlTextCap : kUrlTextCap - 1);
        if (taken && toEnd && fullBlock && p >= lateSeparator) taken = false;
        if (!taken) {
            // No text here: go on right after the separator.
            p = start;
            continue;
        }
        if (!onText(std::string_view(reinterpret_cast<const char*>(data) + start, len)))
            return false;
        p = runEnd;
    }
    return true;
}

} // namespace ferret
