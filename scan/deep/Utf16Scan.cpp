#include "scan/deep/Utf16Scan.h"

#include "scan/UrlScan.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ferret {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// What a search that is not the last leaves for the next one: a separator (6 bytes) and a run of
// one unit more than the cap, so that every text decided in one search is decided whole.
constexpr std::size_t kKeep = 6 + 2 * (kUrlTextCap + 1) + 2;
// What is kept before the next search's first position: a big-endian separator starts one byte
// before it, and the units of its scheme before that.
constexpr std::size_t kKeepBefore = 1 + 2 * kSchemeLookBack;

// The first position p in [from, to) where p[0..4] is ':' 0 '/' 0 '/' (the middle of a 16-bit
// separator in either byte order), or `to`. Reads up to to + 4.
std::size_t FindCore(const unsigned char* b, std::size_t from, std::size_t to)
{
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i zero = _mm_setzero_si128();
    while (p + 16 <= to) {
        const auto at = [&](std::size_t k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p + k));
        };
        const __m128i hits = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(at(0), colon), _mm_cmpeq_epi8(at(1), zero)),
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(2), slash), _mm_cmpeq_epi8(at(3), zero)),
                          _mm_cmpeq_epi8(at(4), slash)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        p += 16;
    }
#endif
    for (; p < to; ++p)
        if (b[p] == ':' && b[p + 1] == 0 && b[p + 2] == '/' && b[p + 3] == 0 && b[p + 4] == '/')
            return p;
    return to;
}

} // namespace

Utf16UrlSearch::Utf16UrlSearch(std::function<bool(std::string_view)> onText)
    : onText_(std::move(onText)), buf_(std::make_unique_for_overwrite<unsigned char[]>(kBufferSize))
{
}

Utf16UrlSearch::Utf16UrlSearch(std::function<bool(std::string_view, std::string_view)> onText)
    : onSchemed_(std::move(onText)),
      buf_(std::make_unique_for_overwrite<unsigned char[]>(kBufferSize))
{
}

Utf16UrlSearch::Utf16UrlSearch(std::function<bool(const Utf16Place&)> onText)
    : onPlace_(std::move(onText)),
      buf_(std::make_unique_for_overwrite<unsigned char[]>(kBufferSize))
{
}

void Utf16UrlSearch::CountLineFeeds(std::uint64_t end)
{
    const unsigned char* b = buf_.get();
    for (std::uint64_t q = countedTo_; q < end; ++q) {
        const std::size_t i = static_cast<std::size_t>(q - base_);
        if (i + 1 >= n_) {
            countedTo_ = q;
            return;
        }
        if (b[i] == '\n' && b[i + 1] == 0) ++lineFeeds_[1][q % 2];
        if (b[i] == 0 && b[i + 1] == '\n') ++lineFeeds_[0][q % 2];
    }
    countedTo_ = std::max(countedTo_, end);
}

bool Utf16UrlSearch::Feed(const unsigned char* data, std::size_t n)
{
    while (n > 0 && !stopped_) {
        const std::size_t k = std::min(n, kBufferSize - n_);
        std::memcpy(buf_.get() + n_, data, k);
        n_ += k;
        data += k;
        n -= k;
        if (n_ < kBufferSize) break;
        if (!Search(false)) return false;
        // Keep what the next search needs, and the bytes before it: the zero that may open a
        // big-endian separator, and the units of a scheme before that.
        const std::size_t drop = from_ - std::min(from_, kKeepBefore);
        if (onPlace_) CountLineFeeds(base_ + drop);
        std::memmove(buf_.get(), buf_.get() + drop, n_ - drop);
        n_ -= drop;
        base_ += drop;
        from_ -= drop;
    }
    return !stopped_;
}

bool Utf16UrlSearch::Finish()
{
    if (stopped_) return false;
    return Search(true);
}

bool Utf16UrlSearch::Search(bool final)
{
    const unsigned char* b = buf_.get();
    // Separator cores at [from_, to) are decided here; a core needs five bytes.
    const std::size_t to = final ? (n_ >= 5 ? n_ - 4 : 0) : n_ - kKeep;
    const auto unitOk = [&](std::size_t s, bool little) {
        const unsigned char lo = little ? b[s] : b[s + 1];
        const unsigned char hi = little ? b[s + 1] : b[s];
        return hi == 0 && IsUrlChar(lo);
    };
    std::size_t p = from_;
    while (p < to) {
        p = FindCore(b, p, to);
        if (p >= to) break;
        const std::uint64_t at = base_ + p;
        bool little = p + 5 < n_ && b[p + 5] == 0;
        const bool big = (p >= 1 && b[p - 1] == 0);
        if (little && big) little = at % 2 == 0; // LE starts at p, BE at p - 1
        if ((!little && !big) || (little ? at : at - 1) < skipTo_) {
            ++p;
            continue;
        }
        const std::size_t s = little ? p + 6 : p + 5;
        const std::uint64_t sAt = base_ + s;
        // The run from s, reusing the last run measured with the same units.
        Run& run = runs_[little][sAt % 2];
        std::size_t e = s;
        bool stopped = false;
        if (sAt >= run.start && sAt <= run.end) {
            e = static_cast<std::size_t>(run.end - base_);
            stopped = run.stopped;
        }
        if (!stopped) {
            while (true) {
                if (e + 1 >= n_) {
                    stopped = true; // the end of the data
                    break;
                }
                if ((e - s) / 2 > kUrlTextCap) break; // longer than any text: no need to go on
                if (!unitOk(e, little)) {
                    stopped = true;
                    break;
                }
                e += 2;
            }
        }
        run = {sAt, base_ + e, stopped};
        const std::size_t len = (e - s) / 2;
        const bool toEnd = stopped && e + 1 >= n_;
        if (len == 0 || len > (toEnd ? kUrlTextCap : kUrlTextCap - 1)) {
            ++p;
            continue;
        }
        text_.resize(len);
        for (std::size_t i = 0; i < len; ++i)
            text_[i] = static_cast<char>(b[s + 2 * i + (little ? 0 : 1)]);
        bool goOn;
        if (onPlace_) {
            const std::size_t separator = little ? p : p - 1;
            ReadScheme(separator, little);
            CountLineFeeds(base_ + separator);
            Utf16Place place;
            place.text = text_;
            place.scheme = scheme_;
            place.offset = base_ + separator - 2 * scheme_.size();
            place.line = 1 + lineFeeds_[little][(base_ + separator) % 2];
            place.little = little;
            goOn = onPlace_(place);
        } else if (onSchemed_) {
            ReadScheme(little ? p : p - 1, little);
            goOn = onSchemed_(text_, scheme_);
        } else {
            goOn = onText_(text_);
        }
        if (!goOn) {
            stopped_ = true;
            return false;
        }
        skipTo_ = base_ + s + 2 * len;
        p = s + 2 * len;
    }
    from_ = std::max(from_, to);
    return true;
}

void Utf16UrlSearch::ReadScheme(std::size_t separator, bool little)
{
    const unsigned char* b = buf_.get();
    // The unit i places before the separator: its low byte when its high byte is zero.
    const auto back = [&](std::size_t i) -> unsigned char {
        const std::size_t u = separator - 2 * (i + 1);
        const unsigned char lo = little ? b[u] : b[u + 1];
        const unsigned char hi = little ? b[u + 1] : b[u];
        return hi == 0 ? lo : 0;
    };
    const std::size_t len = SchemeLength(separator / 2, back);
    scheme_.resize(len);
    for (std::size_t i = 0; i < len; ++i) scheme_[len - 1 - i] = static_cast<char>(back(i));
}

std::vector<std::string> FindUtf16SchemedTexts(std::string_view bytes)
{
    std::vector<std::string> texts;
    Utf16UrlSearch search([&](std::string_view t, std::string_view scheme) {
        texts.push_back(scheme.empty() ? std::string(t)
                                       : std::string(scheme) + "://" + std::string(t));
        return true;
    });
    search.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    search.Finish();
    return texts;
}

std::vector<std::string> FindUtf16UrlTexts(std::string_view bytes)
{
    std::vector<std::string> texts;
    Utf16UrlSearch search([&](std::string_view t) {
        texts.emplace_back(t);
        return true;
    });
    search.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    search.Finish();
    return texts;
}

} // namespace ferret
