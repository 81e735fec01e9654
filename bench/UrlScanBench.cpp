// Throughput of CheckFileUrls and ListFileUrls on cached files, against ripgrep on the same
// files in the same run (`rg -l -uuu -a '://'`, when rg is on the PATH).
//
//   ferret_bench [--data DIR] [benchmark flags]
//
// The data (three 64 MiB files and 10,000 small files) is made once, deterministically, in DIR
// (default: $TMPDIR/ferret-bench-data).
#include "scan/UrlScan.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
std::string dataDir;
constexpr std::size_t kBigSize = 64u << 20;
constexpr int kSmallFiles = 10000;

const char* const kKinds[] = {"plain-text", "dense-html", "binary"};

std::string MakeContent(int kind, std::size_t size, std::mt19937& rng)
{
    std::string s;
    s.reserve(size + 256);
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "note:", "see", "the", "of"};
    while (s.size() < size) {
        switch (kind) {
        case 0: // prose without any separator
            s += words[rng() % 8];
            s += rng() % 12 == 0 ? '\n' : ' ';
            break;
        case 1: // HTML with a link every few dozen bytes
            s += "<li><a href=\"https://www.example";
            s += std::to_string(rng() % 5000);
            s += ".com/path/";
            s += words[rng() % 8];
            s += ".html\">link</a></li>\n";
            break;
        default: // random bytes
            for (int i = 0; i < 64; ++i) s += static_cast<char>(rng());
        }
    }
    s.resize(size);
    return s;
}

void Write(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeData()
{
    const fs::path root(dataDir);
    if (fs::exists(root / "done")) return;
    fs::create_directories(root / "small");
    std::mt19937 rng(42);
    for (int k = 0; k < 3; ++k) Write(root / kKinds[k], MakeContent(k, kBigSize, rng));
    for (int i = 0; i < kSmallFiles; ++i)
        Write(root / "small" / ("f" + std::to_string(i) + ".html"),
              MakeContent(i % 3, 500 + rng() % 3000, rng));
    Write(root / "done", "");
}

// Runs rg and waits for it; its output goes to /dev/null.
void RunRipgrep(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

bool HaveRipgrep()
{
    return std::system("rg --version >/dev/null 2>&1") == 0;
}

// range(1) == 0: stop at the first URL, as rg -l does; 1: a substring that never matches, so
// the whole file is read.
void BM_Check(benchmark::State& state)
{
    const std::string path = dataDir + "/" + kKinds[state.range(0)];
    const char* substring = state.range(1) ? "no such text" : "";
    for (auto _ : state) benchmark::DoNotOptimize(ferret::CheckFileUrls(path, substring));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
    state.SetLabel(kKinds[state.range(0)]);
}

void BM_List(benchmark::State& state)
{
    const std::string path = dataDir + "/" + kKinds[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(ferret::ListFileUrls(path, ""));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
    state.SetLabel(kKinds[state.range(0)]);
}

void BM_Ripgrep(benchmark::State& state)
{
    const std::string path = dataDir + "/" + kKinds[state.range(0)];
    // -l stops at the first match; -c reads the whole file.
    const char* mode = state.range(1) ? "-c" : "-l";
    for (auto _ : state) RunRipgrep({"rg", mode, "-uuu", "-a", "://", path});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
    state.SetLabel(kKinds[state.range(0)]);
}

void BM_CheckSmallFiles(benchmark::State& state)
{
    std::vector<std::string> files;
    for (int i = 0; i < kSmallFiles; ++i)
        files.push_back(dataDir + "/small/f" + std::to_string(i) + ".html");
    for (auto _ : state)
        for (const std::string& f : files) benchmark::DoNotOptimize(ferret::CheckFileUrls(f, ""));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSmallFiles));
}

void BM_RipgrepSmallFiles(benchmark::State& state)
{
    for (auto _ : state) RunRipgrep({"rg", "-l", "-uuu", "-a", "://", dataDir + "/small"});
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSmallFiles));
}

// A tree of `count` small files, 100 to a folder, three folders deep; about one file in
// four holds a URL. Deterministic.
void MakeTree(const fs::path& root, int count)
{
    if (fs::exists(root / "done")) return;
    std::mt19937 rng(7);
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root / "tree" / ("a" + std::to_string(i / 10000)) /
                                ("b" + std::to_string(i / 100 % 100));
        if (i % 100 == 0) fs::create_directories(folder);
        const int kind = rng() % 4 == 0 ? 1 : (rng() % 3 == 0 ? 2 : 0);
        Write(folder / ("f" + std::to_string(i) + (kind == 1 ? ".html" : ".txt")),
              MakeContent(kind, 200 + rng() % 4000, rng));
    }
    Write(root / "done", "");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--make-tree") {
        MakeTree(argv[2], std::atoi(argv[3]));
        return 0;
    }
    const char* tmp = std::getenv("TMPDIR");
    dataDir = std::string(tmp ? tmp : "/tmp") + "/ferret-bench-data";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--data" && i + 1 < argc)
            dataDir = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    MakeData();
    benchmark::RegisterBenchmark("CheckFileUrls", BM_Check)
        ->ArgsProduct({{0, 1, 2}, {0, 1}})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ListFileUrls", BM_List)
        ->DenseRange(0, 2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CheckFileUrls/10000-small", BM_CheckSmallFiles)
        ->Unit(benchmark::kMillisecond);
    if (HaveRipgrep()) {
        benchmark::RegisterBenchmark("ripgrep", BM_Ripgrep)
            ->ArgsProduct({{0, 1, 2}, {0, 1}})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ripgrep/10000-small", BM_RipgrepSmallFiles)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    } else {
        std::fprintf(stderr,
                     "rg not found: install the Debian package ripgrep for the reference\n");
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
