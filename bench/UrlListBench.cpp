// Memory and time of listing the URL texts of one large HTML file.
//
//   ferret_url_list_bench --make-html FILE [MBYTES [DISTINCT]]
//       writes a deterministic HTML file of MBYTES * 10^6 bytes (default 200) holding DISTINCT
//       (default 1,900,000) URL texts that differ in more than letter case, 20 to 120 bytes
//       long, with about one in ten found again and one in thirty found again in other case
//   ferret_url_list_bench [--data FILE] [benchmark flags]
//       times ListFileUrls and the callback form on FILE (made as above when missing)
//
// bench/url_list_bench.sh measures peak memory and time of `ferret-scan --urls` on the same file
// against `rg -o | sort -uf`.
#include "scan/UrlScan.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast, and the same everywhere, so the file is the same on every machine.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

class Rng
{
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t operator()() { return Mix(state_++); }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>((*this)() % n); }

private:
    std::uint64_t state_;
};

const char* const kWords[] = {"news",  "article", "products", "category", "images", "static",
                              "blog",  "2019",    "user",     "profile",  "search", "index",
                              "en-us", "docs",    "api",      "v2",       "media",  "item"};
const char* const kTlds[] = {".com", ".org", ".net", ".de", ".co.uk", ".io"};

// URL text number i: a pure function of i, so that it can be made again for a repeat. Distinct
// ignoring case, because i itself is written into its path.
std::string UrlText(std::uint64_t i)
{
    Rng rng(i * 0x2545F4914F6CDD1Dull + 17);
    const std::size_t length = 20 + (rng.Below(101) + rng.Below(101)) / 2; // 20..120, mostly ~70
    std::string t;
    if (rng.Below(3) != 0) t = "www.";
    t += "site" + std::to_string(rng.Below(20000)) + kTlds[rng.Below(std::size(kTlds))];
    while (t.size() < length) {
        t += '/';
        if (rng.Below(4) == 0) {
            t += "p" + std::to_string(i);
        } else {
            t += kWords[rng.Below(std::size(kWords))];
            if (rng.Below(5) == 0) t += "?id=" + std::to_string(rng.Below(100000)) + "&Ref=X";
        }
    }
    t.resize(length);
    // The number, kept whole at the end, makes the text distinct.
    const std::string tail = "-" + std::to_string(i);
    if (t.size() > tail.size() + 8) t.replace(t.size() - tail.size(), tail.size(), tail);
    return t;
}

std::string FlipSomeCase(std::string t, Rng& rng)
{
    for (char& c : t)
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && rng.Below(3) == 0) c ^= 0x20;
    return t;
}

int MakeHtml(const std::string& path, std::size_t bytes, std::size_t distinct)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        return 1;
    }
    Rng rng(2026);
    std::string page = "<!DOCTYPE html>\n<html><body><ul>\n";
    std::size_t written = 0;
    const auto link = [&](const std::string& text) {
        page += rng.Below(2) ? "<a href=\"https://" : "<a href=\"http://";
        page += text;
        page += "\">\n";
    };
    for (std::size_t i = 0; i < distinct; ++i) {
        link(UrlText(i));
        if (i > 0 && rng.Below(10) == 0) link(UrlText(rng.Below(i)));
        if (i > 0 && rng.Below(30) == 0) link(FlipSomeCase(UrlText(rng.Below(i)), rng));
        // Prose between the links spreads the texts over the whole file.
        const std::size_t due = (i + 1) * bytes / distinct;
        if (written + page.size() + 60 < due) {
            std::string prose = "<p>";
            while (written + page.size() + prose.size() + 5 < due)
                prose += kWords[rng.Below(std::size(kWords))], prose += ' ';
            page += prose + "</p>\n";
        }
        if (page.size() > (1u << 20)) {
            written += std::fwrite(page.data(), 1, page.size(), out);
            page.clear();
        }
    }
    page += "</ul></body></html>\n";
    if (written + page.size() < bytes)
        page.insert(page.size() - 6, bytes - written - page.size(), ' ');
    written += std::fwrite(page.data(), 1, page.size(), out);
    return std::fclose(out) == 0 && written > 0 ? 0 : 1;
}

std::string dataFile;

void BM_ListFileUrls(benchmark::State& state)
{
    std::size_t count = 0;
    for (auto _ : state) count = ferret::ListFileUrls(dataFile, "").size();
    state.counters["texts"] = static_cast<double>(count);
}

void BM_ListFileUrlsEach(benchmark::State& state)
{
    std::size_t count = 0, bytes = 0;
    for (auto _ : state) {
        count = bytes = 0;
        ferret::ListFileUrls(dataFile, "", [&](std::string_view text) {
            ++count;
            bytes += text.size();
        });
    }
    state.counters["texts"] = static_cast<double>(count);
    benchmark::DoNotOptimize(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--make-html") {
        const std::size_t mbytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 200;
        const std::size_t distinct = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1900000;
        return MakeHtml(argv[2], mbytes * 1000000, distinct);
    }
    const char* tmp = std::getenv("TMPDIR");
    dataFile = std::string(tmp ? tmp : "/tmp") + "/ferret-url-list.html";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--data" && i + 1 < argc)
            dataFile = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (!std::filesystem::exists(dataFile) && MakeHtml(dataFile, 200000000, 1900000) != 0) return 1;
    benchmark::RegisterBenchmark("ListFileUrls", BM_ListFileUrls)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ListFileUrls/each", BM_ListFileUrlsEach)
        ->Unit(benchmark::kMillisecond);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
