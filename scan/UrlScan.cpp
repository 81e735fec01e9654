#include "scan/UrlScan.h"

#include <functional>

#include "base/FileAccess.h"
#include "base/TextCompare.h"
#include "scan/FoundTexts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ferret {
namespace detail {

namespace {
constexpr std::array<bool, 256> MakeUrlCharTable()
{
    std::array<bool, 256> t{};
    for (unsigned c = 0x20; c <= 0x7D; ++c) t[c] = true; // not controls, ~, DEL, high half
    for (unsigned char c : {'"', '<', '>', '[', ']', '^', '{', '|', '}'}) t[c] = false;
    return t;
}
} // namespace

constinit const std::array<bool, 256> kUrlCharTable = MakeUrlCharTable();

namespace {

#if defined(__x86_64__)
// Thirty-two positions at a time where the processor has AVX2.
__attribute__((target("avx2"))) const unsigned char* FindSeparatorAvx2(const unsigned char* p,
                                                                       const unsigned char* to)
{
    const __m256i colon = _mm256_set1_epi8(':');
    const __m256i slash = _mm256_set1_epi8('/');
    while (to - p >= 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
        const __m256i hits = _mm256_and_si256(
            _mm256_cmpeq_epi8(a, colon),
            _mm256_and_si256(_mm256_cmpeq_epi8(b, slash), _mm256_cmpeq_epi8(c, slash)));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
        if (mask) return p + __builtin_ctz(mask);
        p += 32;
    }
    return p;
}
#endif

// Sixteen positions at a time: a colon here, slashes one and two further on. Returns the hit,
// or the first position it did not look at.
const unsigned char* FindSeparatorSse2(const unsigned char* p, const unsigned char* to, bool* found)
{
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i slash = _mm_set1_epi8('/');
    while (to - p >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        const __m128i hits =
            _mm_and_si128(_mm_cmpeq_epi8(a, colon),
                          _mm_and_si128(_mm_cmpeq_epi8(b, slash), _mm_cmpeq_epi8(c, slash)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask) {
            *found = true;
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#else
    (void)to;
#endif
    *found = false;
    return p;
}

#if defined(__x86_64__)
// The line feeds of [p, to) that fill whole 32-byte steps; `*end` is where it stopped. The
// compare answers 0xFF (-1) per line feed: subtracting it counts up to 255 steps in bytes, then
// the byte counts are summed.
__attribute__((target("avx2"))) std::uint64_t
CountLineFeedsAvx2(const unsigned char* p, const unsigned char* to, const unsigned char** end)
{
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    std::uint64_t n = 0;
    while (to - p >= 32) {
        __m256i counts = _mm256_setzero_si256();
        for (int step = 0; step < 255 && to - p >= 32; ++step, p += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(a, lineFeed));
        }
        const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        n += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    *end = p;
    return n;
}
#endif

#if defined(__x86_64__)
// Asked once; the processor's features must be read in before they can be asked during start-up.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

} // namespace

const unsigned char* FindSeparator(const unsigned char* p, const unsigned char* to)
{
#if defined(__x86_64__)
    if (kHaveAvx2) {
        p = FindSeparatorAvx2(p, to);
        if (to - p >= 32) return p; // a hit
    }
#endif
    bool found = false;
    p = FindSeparatorSse2(p, to, &found);
    if (found) return p;
    for (; p < to; ++p)
        if (p[0] == ':' && p[1] == '/' && p[2] == '/') return p;
    return nullptr;
}

std::uint64_t CountLineFeeds(const unsigned char* p, const unsigned char* to)
{
    std::uint64_t n = 0;
#if defined(__x86_64__)
    if (kHaveAvx2) n = CountLineFeedsAvx2(p, to, &p);
#endif
    for (; p < to; ++p) n += *p == '\n';
    return n;
}

} // namespace detail

bool IsUrlChar(unsigned char c)
{
    return detail::kUrlCharTable[c];
}

std::string_view SchemeBefore(const unsigned char* separator, const unsigned char* floor)
{
    const std::size_t len = SchemeLength(static_cast<std::size_t>(separator - floor),
                                         [separator](std::size_t i) { return separator[-1 - i]; });
    return {reinterpret_cast<const char*>(separator - len), len};
}

std::string ExtractUrl(std::string_view block, std::size_t start, std::size_t n)
{
    for (std::size_t k = 1; start + k - 1 < n; ++k) {
        const std::size_t pos = start + k - 1;
        if (k > kUrlTextCap) return {};
        if (!IsUrlChar(static_cast<unsigned char>(block[pos])))
            return std::string(block.substr(start, k - 1));
        if (pos == n - 1) return std::string(block.substr(start, k));
    }
    return {};
}

namespace {

enum class ReadEnd
{
    Finished,
    Stopped,
    CannotOpen,
    ReadFailed,
    Interrupted
};

// Reads the file block by block and hands each URL text to `onText` until it returns false.
// Every block is searched on its own; the overlap of a block with the one before is moved
// down in the buffer instead of being read again, which gives the same bytes for a file that
// does not change while it is read.
template <class OnText>
ReadEnd ReadUrlTexts(ScannedFile& file, ScannedFile::OpenResult opened, OnText&& onText,
                     const KeepReading& keepReading)
{
    switch (opened) {
    case ScannedFile::Opened:
        break;
    case ScannedFile::NotRegular:
        return ReadEnd::Finished;
    case ScannedFile::Failed:
        return ReadEnd::CannotOpen;
    }
    // A receiver that reads schemes is told, for each block, the first byte before it that it
    // may read back to: the block's own start in the first block, else the kSchemeLookBack bytes
    // of the block before, kept in front of the buffer. No other receiver pays for them.
    constexpr bool kSchemes = requires(const unsigned char* floor)
    {
        onText.SchemeFloor(floor);
    };
    unsigned char storage[kSchemeLookBack + kUrlBlockSize];
    unsigned char* const buffer = storage + kSchemeLookBack;
    const std::uint64_t lastBlock = file.size() / kUrlBlockStride;
    std::size_t carried = 0;
    for (std::uint64_t k = 0; k <= lastBlock; ++k) {
        if (k > 0 && keepReading && !keepReading()) return ReadEnd::Interrupted;
        if constexpr (kSchemes) onText.SchemeFloor(k == 0 ? buffer : storage);
        const std::uint64_t offset = k * kUrlBlockStride;
        // One read per block: a regular file returns less than asked only at its end, and a
        // second call just to see 0 would double the calls for every small file.
        const long got = file.readAt(buffer + carried, kUrlBlockSize - carried, offset + carried);
        if (got < 0) return ReadEnd::ReadFailed;
        const std::size_t n = carried + static_cast<std::size_t>(got);
        const bool full = n == kUrlBlockSize;
        // A receiver that needs the places of its texts is told where the block stands.
        if constexpr (requires { onText.BlockRead(buffer, n, offset, buffer); })
            onText.BlockRead(buffer, n, offset, k == 0 ? buffer : storage);
        const bool goOn = SearchUrlBlock(buffer, n, full, onText);
        // A receiver that holds on to the texts of a block is told when they are about to go.
        if constexpr (requires { onText.BlockDone(); }) onText.BlockDone();
        if (!goOn) return ReadEnd::Stopped;
        if (!full) break;
        if constexpr (kSchemes)
            std::memcpy(storage, buffer + kUrlBlockStride - kSchemeLookBack, kSchemeLookBack);
        std::memmove(buffer, buffer + kUrlBlockStride, kUrlBlockSize - kUrlBlockStride);
        carried = kUrlBlockSize - kUrlBlockStride;
    }
    return ReadEnd::Finished;
}

// Hands the texts of one block to FoundTexts together (see FoundTexts::Hash), those that pass
// the filter.
class BatchedAdd
{
public:
    BatchedAdd(FoundTexts& found, std::string_view substring) : found_(found), substring_(substring)
    {
    }
    bool operator()(std::string_view text)
    {
        if (!PassesSubstring(text, substring_)) return true;
        if (count_ == kBatch) BlockDone();
        pending_[count_++] = {text, found_.Hash(text)};
        return true;
    }
    // The block's bytes are about to change: the texts waiting are added now.
    void BlockDone()
    {
        for (std::size_t i = 0; i < count_; ++i) found_.Add(pending_[i].text, pending_[i].hash);
        count_ = 0;
    }

private:
    static constexpr std::size_t kBatch = 64;
    struct Pending
    {
        std::string_view text;
        std::uint64_t hash;
    };
    FoundTexts& found_;
    std::string_view substring_;
    std::array<Pending, kBatch> pending_;
    std::size_t count_ = 0;
};

// Adds each text that passes the filter, and notes the scheme of each text added anew (the
// bytes before its separator, which lie in the block or in the bytes kept before it).
class SchemedAdd
{
public:
    SchemedAdd(FoundTexts& found, std::string_view substring) : found_(found), substring_(substring)
    {
    }
    void SchemeFloor(const unsigned char* floor) { floor_ = floor; }
    bool operator()(std::string_view text)
    {
        if (!PassesSubstring(text, substring_)) return true;
        if (!found_.Insert(text, found_.Hash(text))) return true;
        const auto* separator = reinterpret_cast<const unsigned char*>(text.data()) - 3;
        const std::string_view scheme = SchemeBefore(separator, floor_);
        const auto [it, added] = ids_.try_emplace(std::string(scheme), schemes_.size());
        if (added) schemes_.push_back(it->first);
        order_.push_back(it->second);
        return true;
    }
    // The scheme of the text added n-th (0 the first).
    const std::string& SchemeOf(std::size_t n) const { return schemes_[order_[n]]; }

private:
    FoundTexts& found_;
    std::string_view substring_;
    const unsigned char* floor_ = nullptr;
    // Few distinct schemes stand for many texts: each text holds the number of its scheme.
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::vector<std::string> schemes_;
    std::vector<std::uint32_t> order_;
};

// Hands each occurrence that passes the filter to the caller, with its place.
class VisitAdd
{
public:
    VisitAdd(std::string_view substring, const OnOccurrence& onOccurrence)
        : substring_(substring), onOccurrence_(onOccurrence)
    {
    }
    void SchemeFloor(const unsigned char*) {}
    void BlockRead(const unsigned char* data, std::size_t n, std::uint64_t offset,
                   const unsigned char* floor)
    {
        places_.BlockRead(data, n, offset, floor);
        bytesRead_ = offset + n;
    }
    bool operator()(std::string_view text)
    {
        if (!places_.Place(text, occurrence_)) return true;
        if (!PassesSubstring(text, substring_)) return true;
        occurrence_.text.assign(text);
        onOccurrence_(occurrence_);
        return true;
    }
    void BlockDone() { places_.BlockDone(); }
    std::uint64_t BytesRead() const { return bytesRead_; }

private:
    std::string_view substring_;
    const OnOccurrence& onOccurrence_;
    OccurrencePlaces places_;
    UrlOccurrence occurrence_;
    std::uint64_t bytesRead_ = 0;
};

int CheckOpened(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
                const KeepReading& keepReading)
{
    const ReadEnd end = ReadUrlTexts(
        file, opened, [&](std::string_view text) { return !PassesSubstring(text, substring); },
        keepReading);
    switch (end) {
    case ReadEnd::Interrupted:
        return kCheckInterrupted;
    case ReadEnd::Stopped:
        return 1;
    case ReadEnd::Finished:
        return 0;
    case ReadEnd::CannotOpen:
    case ReadEnd::ReadFailed:
        break;
    }
    return -1;
}

} // namespace

int CheckFileUrls(const std::string& path, std::string_view substring, FileAccess& fs)
{
    ScannedFile file(fs);
    return CheckOpened(file, file.open(path), substring, {});
}

int CheckFileUrls(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring)
{
    return CheckOpened(file, opened, substring, {});
}

int CheckFileUrls(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
                  const KeepReading& keepReading)
{
    return CheckOpened(file, opened, substring, keepReading);
}

void ListFileUrls(const std::string& path, std::string_view substring,
                  const std::function<void(std::string_view)>& onText, FileAccess& fs,
                  const KeepReading& keepReading)
{
    // Texts in order of discovery; exact repeats (the overlap finds many) are dropped at once,
    // texts that differ only in case are left to the sort, which keeps the first.
    FoundTexts found;
    {
        ScannedFile file(fs);
        ReadUrlTexts(file, file.open(path), BatchedAdd(found, substring), keepReading);
    }
    found.CloseIndex();
    SortUniqueNoCase(found, [&](std::uint64_t handle) { onText(found.Text(handle)); });
}

std::vector<std::string> ListFileUrls(const std::string& path, std::string_view substring,
                                      FileAccess& fs, const KeepReading& keepReading)
{
    std::vector<std::string> texts;
    ListFileUrls(
        path, substring, [&](std::string_view text) { texts.emplace_back(text); }, fs, keepReading);
    return texts;
}

void OccurrencePlaces::CountTo(std::uint64_t end)
{
    if (end <= countedTo_) return;
    const unsigned char* from = data_ + (countedTo_ - offset_);
    const unsigned char* to = data_ + (end - offset_);
    lineFeeds_ += detail::CountLineFeeds(from, to);
    countedTo_ = end;
}

bool OccurrencePlaces::Place(std::string_view text, UrlOccurrence& out)
{
    const auto* start = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint64_t at = offset_ + static_cast<std::uint64_t>(start - data_);
    if (at < coveredEnd_) return false;
    coveredEnd_ = at + text.size();
    const unsigned char* separator = start - 3;
    const std::uint64_t separatorAt = at - 3;
    // A scheme holds no line feed: the line of its separator is the line of the URL.
    CountTo(separatorAt);
    const std::string_view scheme = SchemeBefore(separator, floor_);
    out.scheme.assign(scheme);
    out.offset = separatorAt - scheme.size();
    out.line = 1 + lineFeeds_;
    return true;
}

void OccurrencePlaces::BlockDone()
{
    CountTo(offset_ + std::min<std::uint64_t>(n_, kUrlBlockStride));
}

VisitResult VisitFileUrls(const std::string& path, std::string_view substring,
                          const OnOccurrence& onOccurrence, FileAccess& fs,
                          const KeepReading& keepReading)
{
    ScannedFile file(fs);
    const ScannedFile::OpenResult opened = file.open(path);
    return VisitFileUrls(file, opened, substring, onOccurrence, keepReading);
}

VisitResult VisitFileUrls(ScannedFile& file, ScannedFile::OpenResult opened,
                          std::string_view substring, const OnOccurrence& onOccurrence,
                          const KeepReading& keepReading)
{
    VisitResult result;
    VisitAdd add(substring, onOccurrence);
    const ReadEnd end = ReadUrlTexts(file, opened, add, keepReading);
    result.bytesRead = add.BytesRead();
    if (end == ReadEnd::CannotOpen || end == ReadEnd::ReadFailed) {
        result.readable = false;
        result.error = file.error();
    }
    result.interrupted = end == ReadEnd::Interrupted;
    return result;
}

std::vector<SchemedUrl> ListFileUrlsWithSchemes(const std::string& path, std::string_view substring,
                                                FileAccess& fs, const KeepReading& keepReading)
{
    FoundTexts found;
    SchemedAdd add(found, substring);
    {
        ScannedFile file(fs);
        ReadUrlTexts(file, file.open(path), add, keepReading);
    }
    found.CloseIndex();
    // Handles grow in the order the texts were added: the n-th handle is the n-th text.
    std::vector<std::uint64_t> handles;
    handles.reserve(found.Count());
    found.ForEach([&](std::uint64_t handle) { handles.push_back(handle); });
    std::vector<SchemedUrl> urls;
    SortUniqueNoCase(found, [&](std::uint64_t handle) {
        const auto n = static_cast<std::size_t>(
            std::lower_bound(handles.begin(), handles.end(), handle) - handles.begin());
        urls.push_back({std::string(found.Text(handle)), add.SchemeOf(n)});
    });
    return urls;
}

} // namespace ferret
