// Fuzz target: the deep reader on any bytes taken as a file's content (caps kept small so that
// each input is quick). It must end without a crash, within 1 s of processor time and 64 MiB
// more peak memory than the process had before its first input, find every text that the raw
// read of the same bytes finds, and give only texts of 1 to 2048 URL characters
// each. The same bytes with a known URL, packed by gzip, must yield that URL: compressed
// content is searched. The 16-bit search must give the same texts however the bytes are cut
// into pieces.
#include "scan/deep/DeepScan.h"
#include "scan/deep/Utf16Scan.h"
#include "tests/UrlReference.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/resource.h>

namespace {

constexpr double kCpuSecondsPerInput = 1.0;
constexpr long kPeakGrowthKiB = 64 << 10;

double CpuSeconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// `text` packed as one gzip member.
std::string Gzip(const std::string& text)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Peak memory of the process (KiB) before its first input: growth past it is this target's.
// Under AddressSanitizer freed memory waits in quarantine and counts as used, so there the
// fuzzer's -malloc_limit_mb and -rss_limit_mb bound memory instead (tools/fuzz.sh).
long PeakBeforeFirstInput()
{
    static const long peak = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    }();
    return peak;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakIsMeaningful = false;
#else
constexpr bool kPeakIsMeaningful = true;
#endif
#else
constexpr bool kPeakIsMeaningful = true;
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const long peakBefore = PeakBeforeFirstInput();
    rusage start{};
    getrusage(RUSAGE_SELF, &start);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ferret::DeepLimits limits;
    limits.memberBytes = 1 << 20;
    limits.fileBytes = 4 << 20;
    limits.members = 64;
    const std::vector<std::string> deep = ferret::FindContentUrlsDeep(bytes, limits);
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    if (CpuSeconds(end) - CpuSeconds(start) > kCpuSecondsPerInput) std::abort();
    if (kPeakIsMeaningful && end.ru_maxrss - peakBefore > kPeakGrowthKiB) std::abort();
    for (const std::string& t : deep) {
        if (t.empty() || t.size() > ferret::kUrlTextCap) std::abort();
        for (char c : t)
            if (!ferret::IsUrlChar(static_cast<unsigned char>(c))) std::abort();
    }

    const std::set<std::string> found(deep.begin(), deep.end());
    for (std::size_t offset = 0;; offset += ferret::kUrlBlockStride) {
        const std::string block =
            offset < bytes.size() ? bytes.substr(offset, ferret::kUrlBlockSize) : std::string();
        const bool full = block.size() == ferret::kUrlBlockSize;
        for (const std::string& t : ferret::test::FastSearch(block, full))
            if (!found.count(t)) std::abort();
        if (!full) break;
    }

    std::vector<std::string> pieces;
    ferret::Utf16UrlSearch search([&](std::string_view t) {
        pieces.emplace_back(t);
        return true;
    });
    const std::size_t step = size > 0 ? 1 + data[0] % 97 : 1;
    for (std::size_t at = 0; at < size; at += step)
        search.Feed(data + at, std::min(step, size - at));
    search.Finish();
    if (pieces != ferret::FindUtf16UrlTexts(bytes)) std::abort();

    // A line of its own before the input's bytes, so that nothing they hold joins it or makes
    // the content look like another format.
    const std::string known = "known.example/fuzz";
    const std::string packed = Gzip("http://" + known + "\n" + bytes);
    const std::vector<std::string> unpacked = ferret::FindContentUrlsDeep(packed, limits);
    if (std::find(unpacked.begin(), unpacked.end(), known) == unpacked.end()) std::abort();
    return 0;
}
