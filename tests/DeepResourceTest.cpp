// Resource bounds of the deep scan, measured on ferret-scan, the program users run: each hostile
// file of the fixture set (tests/make_deep_fixtures.py) is read within a wall-time and a
// peak-memory bound, and so is the whole set at several thread counts. The bounds are loose
// (several times what a release build takes on a loaded two-core machine): they catch a read
// that runs away, not a slow one. A child that passes twice its time bound, or whose memory
// passes twice its bound, is killed, so a fault ends the test rather than the machine.
#include "tests/Sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Under AddressSanitizer time stretches and memory is mostly shadow and quarantine: the time
// bounds grow and the memory bounds are not checked.
constexpr double kTimeScale = FERRET_ASAN ? 8.0 : 1.0;

std::string Fixture(const std::string& name)
{
    return std::string(FERRET_DEEP_FIXTURES) + "/" + name;
}

struct Usage
{
    bool exited = false;
    int status = -1;
    double seconds = 0;    // wall time
    double cpuSeconds = 0; // processor time of all its threads, user and system
    long peakKiB = 0;
    std::string output;
};

long RssKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Runs ferret-scan with `args`, its output to a file of the test's own; killed past twice the
// memory bound, or ten times the time bound in wall time (a read that never ends).
Usage RunScan(const std::vector<std::string>& args, double seconds, long mib)
{
    char outName[] = "/tmp/ferret-deep-resource-XXXXXX";
    const int out = mkstemp(outName);
    EXPECT_GE(out, 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(out, 1);
        std::vector<char*> argv{const_cast<char*>(FERRET_SCAN_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(FERRET_SCAN_EXE, argv.data());
        _exit(127);
    }
    Usage u;
    const double killAfter = 10 * seconds * kTimeScale;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t got = wait4(pid, &status, WNOHANG, &usage);
        u.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (got == pid) {
            u.exited = WIFEXITED(status);
            u.status = u.exited ? WEXITSTATUS(status) : -1;
            u.peakKiB = usage.ru_maxrss;
            u.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            break;
        }
        if (u.seconds > killAfter || (!FERRET_ASAN && RssKiB(pid) > 2 * mib * 1024))
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(outName);
    u.output.assign(std::istreambuf_iterator<char>(in), {});
    ::close(out);
    ::unlink(outName);
    return u;
}

// The time bound is on processor time: tests run side by side on a loaded machine, where the
// wall time of a read says more about the other tests than about the read.
void ExpectWithin(const Usage& u, double seconds, long mib)
{
    EXPECT_TRUE(u.exited) << "killed after " << u.seconds << " s";
    EXPECT_LT(u.cpuSeconds, seconds * kTimeScale) << "processor seconds (wall " << u.seconds << ")";
#if !FERRET_ASAN
    EXPECT_LT(u.peakKiB, mib * 1024) << "KiB";
#else
    (void)mib; // the sanitizer's own memory would swamp any bound
#endif
}

struct Bound
{
    const char* file; // in hostile/
    double seconds;
    long mib; // peak resident memory of the whole process
};

// Measured on a release build of a loaded two-core machine: every file but the bombs of slow
// decoders takes under 1 s (those up to 4 s: 256 MiB decompressed), all under 20 MiB. The bounds
// for the faults they stand for are tighter: before, the gzip header took all memory, the
// directory entries 10 s, the proc file and the PDF keywords never ended, the decoders and the
// central directory 140 to 320 MiB.
const Bound kHostile[] = {
    {"gzip-recursive.gz", 5, 64},       // a header that an older libarchive misread
    {"dir-entries.zip.gz", 3, 96},      // 20 zip directory entries of 1 GiB each, streamed
    {"dir-entries.zip.xz", 3, 96},      //
    {"dir-entries-in.zip", 3, 96},      //
    {"pagemap-link", 5, 64},            // a proc file that never ends
    {"xz-dict-4g-0.xz", 5, 96},         // decoders that ask for more than 64 MiB
    {"xz-dict-512m-0.xz", 5, 96},       //
    {"zstd-window-128m-0.zst", 5, 96},  //
    {"lzip-dict-512m.lz", 5, 96},       //
    {"pdf-stream-keywords.pdf", 8, 96}, // 2,000,000 "stream" keywords
    {"pdf-stream-keywords-plain.pdf", 8, 96},
    {"pdf-tiny-streams.pdf", 8, 96}, // 300,000 broken Flate streams
    {"zip-2m-entries.zip", 10, 160}, // a central directory of 2,000,000 entries
    {"bomb.gz", 20, 96},
    {"bomb.bz2", 20, 96},
    {"bomb.xz", 20, 96},
    {"bomb.zst", 20, 96},
    {"bomb.lz4", 20, 96},
    {"bomb.lz", 20, 96},
    {"bomb.Z", 20, 96},
    {"bomb.tar.gz", 20, 96},
    {"bomb.cpio.gz", 20, 96},
    {"bomb-members.gz", 20, 96},
    {"bomb-nested.zip", 20, 96},
    {"bomb-zip-in-zip.zip", 20, 96},
    {"bomb-overlap.zip", 20, 96},
};

class DeepResource : public testing::TestWithParam<Bound>
{
};

TEST_P(DeepResource, HostileFileStaysWithinBounds)
{
    const Bound& b = GetParam();
    const Usage u = RunScan({"--deep", "--urls", Fixture("hostile/") + b.file}, b.seconds, b.mib);
    ExpectWithin(u, b.seconds, b.mib);
}

std::string BoundName(const testing::TestParamInfo<Bound>& info)
{
    std::string name = info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Hostile, DeepResource, testing::ValuesIn(kHostile), BoundName);

// The whole hostile set as one tree, on one thread, two and eight: the decoders' memory and
// the caps hold however many files are read at once.
TEST(DeepResourceSet, WholeHostileSetAtSeveralThreadCounts)
{
    for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(jobs);
        const Usage u = RunScan({"--deep", "--jobs", jobs, Fixture("hostile")}, 60, 320);
        ExpectWithin(u, 60, 320);
        EXPECT_EQ(u.status, 0);
    }
}

// Ordinary archives of every kind that Debian's archivers make: each one's URL is found.
TEST(DeepResourceSet, EverySampleKindIsSearched)
{
    const std::string dir = Fixture("samples");
    std::vector<std::string> names;
    for (const char* suffix : {".gz", ".bz2", ".xz", ".zst", ".lz4", ".lz", ".Z"}) {
        names.push_back(std::string("note.txt") + suffix);
        names.push_back(std::string("bundle.tar") + suffix);
    }
    for (const char* name :
         {"bundle.tar", "bundle.zip", "stored.zip", "bzip2.zip", "lzma.zip", "infozip.zip",
          "archive-newc.cpio", "archive-odc.cpio", "archive-bin.cpio", "archive.cpio.gz",
          "archive.cpio.xz", "archive.cpio.Z", "nested.tar.gz", "members.gz", "flate.pdf"})
        names.push_back(name);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Usage u = RunScan({"--deep", "--urls", dir + "/" + name}, 10, 128);
        EXPECT_EQ(u.status, 0);
        EXPECT_NE(u.output.find("example.org/sample-" + name + " text after\n"), std::string::npos)
            << u.output;
    }
}

} // namespace
