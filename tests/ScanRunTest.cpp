// The scan run of the main window, without a window: what it reports through its signals, and
// how it ends (the walk's end, Stop, an error, its own destruction), over small trees.
#include "forms/ScanRun.h"
#include "base/Error.h"

#include "TestUtil.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace ferret;
using namespace ferret::test;

namespace {

// `text` as UTF-16LE bytes: only a deep scan reads URLs written so.
std::string Utf16(const std::string& text)
{
    std::string bytes;
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
}

// A run over a folder with every file accepted and no substring.
ScanRun::Request Everything(const std::string& root, std::int64_t usedBytes = 1 << 20)
{
    ScanRun::Request request;
    request.driveText = root;
    request.usedBytes = usedBytes;
    request.rule = AcceptRule(GroupMode::Exclude, {});
    return request;
}

// What a run said, in order, signal by signal.
struct Recorder
{
    explicit Recorder(ScanRun& run)
        : started(&run, &ScanRun::started), progress(&run, &ScanRun::progressChanged),
          status(&run, &ScanRun::statusChanged), listed(&run, &ScanRun::fileListed),
          finished(&run, &ScanRun::finished)
    {
    }
    // The paths listed, each with " (unreadable)" when it was.
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> paths;
        for (const QList<QVariant>& args : listed)
            paths.push_back(args[0].value<std::string>() +
                            (args[1].toBool() ? " (unreadable)" : ""));
        return paths;
    }
    QSignalSpy started, progress, status, listed, finished;
};

class ScanRunTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::string root = dir.file("tree");

    // `files` files holding a URL in three folders.
    void MakeTree(int files)
    {
        for (int i = 0; i < files; ++i)
            WriteFile(root + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                      kUrl);
    }
};

} // namespace

// Every configuration lists the same files, in the walk's order, with the unreadable one
// marked; the run announces its progress range, keeps progress within it, and ends Idle with
// progress and status cleared and one finished, sent last.
TEST_F(ScanRunTest, ReportsTheWalkThroughItsSignals)
{
    WriteFile(root + "/a/one.txt", kUrl);
    WriteFile(root + "/a/plain.txt", "no address here\n");
    WriteFile(root + "/b/two.htm", "<a href=\"https://example.org/x\">x</a>\n");
    WriteFile(root + "/b/other.txt", "see http://elsewhere.net/ too\n");
    WriteFile(root + "/c/wide.txt", Utf16(kUrl));
    ASSERT_EQ(::symlink("nowhere", (root + "/c/broken.htm").c_str()), 0);

    struct Case
    {
        unsigned jobs;
        bool deep;
        std::string substring;
        std::vector<std::string> listed;
    };
    const std::string a = root + "/a/", b = root + "/b/", c = root + "/c/";
    const Case cases[] = {
        {1,
         false,
         "",
         {a + "one.txt", b + "other.txt", b + "two.htm", c + "broken.htm (unreadable)"}},
        {3,
         false,
         "",
         {a + "one.txt", b + "other.txt", b + "two.htm", c + "broken.htm (unreadable)"}},
        {1,
         true,
         "",
         {a + "one.txt", b + "other.txt", b + "two.htm", c + "broken.htm (unreadable)",
          c + "wide.txt"}},
        {3,
         true,
         "example",
         {a + "one.txt", b + "two.htm", c + "broken.htm (unreadable)", c + "wide.txt"}},
        {1, false, "elsewhere", {b + "other.txt", c + "broken.htm (unreadable)"}},
    };
    std::vector<std::string> rawOrder;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "jobs " << k.jobs << (k.deep ? " deep" : " raw")
                                        << " substring '" << k.substring << "'");
        ScanRun run(RealFs());
        run.SetJobs(k.jobs);
        Recorder said(run);
        int lastSignal = 0, order = 0, finishedAt = -1;
        QObject::connect(&run, &ScanRun::finished, [&] { finishedAt = ++order; });
        for (auto signal : {&ScanRun::started, &ScanRun::progressChanged})
            QObject::connect(&run, signal, [&] { lastSignal = ++order; });
        QObject::connect(&run, &ScanRun::statusChanged, [&] { lastSignal = ++order; });
        QObject::connect(&run, &ScanRun::fileListed, [&] {
            lastSignal = ++order;
            EXPECT_EQ(run.state(), ScanRun::State::Running);
        });

        ScanRun::Request request = Everything(root, 1 << 20);
        request.reader = FileReader(ReadOptions{.deep = k.deep, .limits = {}});
        request.substring = [&] { return k.substring; };
        run.Run(std::move(request));

        // The walk's order is the file system's; it is the same for any number of jobs.
        std::vector<std::string> listed = said.Listed();
        if (&k == &cases[1]) {
            EXPECT_EQ(listed, rawOrder);
        }
        rawOrder = listed;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, k.listed);
        EXPECT_EQ(run.Reader().Deep(), k.deep);
        EXPECT_EQ(run.state(), ScanRun::State::Idle);
        ASSERT_EQ(said.started.size(), 1);
        EXPECT_EQ(said.started[0][0].toInt(), (1 << 20) >> 8);
        for (const QList<QVariant>& args : said.progress) {
            EXPECT_GE(args[0].toInt(), 0);
            EXPECT_LE(args[0].toInt(), (1 << 20) >> 8);
        }
        ASSERT_FALSE(said.progress.isEmpty());
        EXPECT_EQ(said.progress.last()[0].toInt(), 0);
        ASSERT_FALSE(said.status.isEmpty());
        EXPECT_EQ(said.status.last()[0].toString(), QString());
        EXPECT_EQ(said.finished.size(), 1);
        EXPECT_GT(finishedAt, lastSignal) << "finished comes last";
    }
}

// The progress range is never 0, whatever the drive's used space; a drive of unknown or no
// used space keeps the progress at 0.
TEST_F(ScanRunTest, ProgressRangeAndTheEmptyDrive)
{
    MakeTree(6);
    struct Case
    {
        std::int64_t usedBytes;
        int maximum;
    };
    const Case cases[] = {{0, 1}, {100, 1}, {1 << 20, 4096}, {std::int64_t{1} << 45, 1 << 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usedBytes);
        ScanRun run(RealFs());
        Recorder said(run);
        run.Run(Everything(root, c.usedBytes));
        ASSERT_EQ(said.started.size(), 1);
        EXPECT_EQ(said.started[0][0].toInt(), c.maximum);
        for (const QList<QVariant>& args : said.progress) {
            EXPECT_LE(args[0].toInt(), c.maximum);
            if (c.usedBytes < 256) {
                EXPECT_EQ(args[0].toInt(), 0);
            }
        }
        EXPECT_EQ(said.listed.size(), 6);
    }
    // A drive text that stands for nothing: the run begins and ends, and lists nothing.
    ScanRun run(RealFs());
    Recorder said(run);
    run.Run(Everything(""));
    EXPECT_EQ(said.started.size(), 1);
    EXPECT_EQ(said.listed.size(), 0);
    EXPECT_EQ(said.finished.size(), 1);
}

// Stop ends the walk at its next check point; a Run asked for while one runs or stops is
// ignored; once Idle again, Run works.
TEST_F(ScanRunTest, StopEndsTheWalkAndNoSecondRunStartsInside)
{
    MakeTree(300);
    ScanRun run(RealFs());
    run.SetJobs(1);
    Recorder said(run);
    int listedAtStop = -1;
    const QMetaObject::Connection stopper = QObject::connect(&run, &ScanRun::fileListed, [&] {
        if (listedAtStop >= 0) return;
        listedAtStop = static_cast<int>(said.listed.size());
        run.Stop();
        EXPECT_EQ(run.state(), ScanRun::State::Stopping);
        run.Run(Everything(root)); // ignored: the first run still unwinds
    });
    run.Run(Everything(root));
    EXPECT_EQ(listedAtStop, 1);
    EXPECT_LE(said.listed.size(), listedAtStop + 1) << "the walk ended at its next check point";
    EXPECT_EQ(said.started.size(), 1);
    EXPECT_EQ(said.finished.size(), 1);
    EXPECT_EQ(run.state(), ScanRun::State::Idle);
    run.Stop(); // nothing while Idle
    EXPECT_EQ(run.state(), ScanRun::State::Idle);

    QObject::disconnect(stopper);
    said.listed.clear();
    run.Run(Everything(root));
    EXPECT_EQ(said.listed.size(), 300);
    EXPECT_EQ(said.finished.size(), 2);
}

// An error in the walk propagates; the run is Idle again, has said so, and runs again.
TEST_F(ScanRunTest, AnErrorLeavesTheRunIdle)
{
    MakeTree(30);
    struct ThrowingFs : FileAccess
    {
        bool armed = true;
        int openat(int dirfd, const char* path, int flags, mode_t mode) override
        {
            if (armed && std::string(path) == "f7.txt") throw Error("Out of luck at f7.txt");
            return FileAccess::openat(dirfd, path, flags, mode);
        }
    } throwing;
    for (unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        throwing.armed = true;
        ScanRun run(throwing);
        run.SetJobs(jobs);
        Recorder said(run);
        EXPECT_THROW(run.Run(Everything(root)), Error);
        EXPECT_EQ(run.state(), ScanRun::State::Idle);
        EXPECT_EQ(said.finished.size(), 1);
        ASSERT_FALSE(said.progress.isEmpty());
        EXPECT_EQ(said.progress.last()[0].toInt(), 0);

        throwing.armed = false;
        said.listed.clear();
        run.Run(Everything(root));
        EXPECT_EQ(said.listed.size(), 30);
        EXPECT_EQ(said.finished.size(), 2);
    }
}

// The run's owner may go while the run walks (the window closed and destroyed): the walk ends
// at once, nothing more is sent and nothing of the run is touched.
TEST_F(ScanRunTest, DestroyedDuringTheWalk)
{
    MakeTree(300);
    auto run = std::make_unique<ScanRun>(RealFs());
    run->SetJobs(3);
    int listed = 0, finished = 0;
    QObject::connect(run.get(), &ScanRun::finished, [&] { ++finished; });
    QObject::connect(run.get(), &ScanRun::fileListed, [&] {
        if (++listed == 5) run.reset();
    });
    ScanRun* raw = run.get();
    raw->Run(Everything(root));
    EXPECT_EQ(run, nullptr);
    EXPECT_EQ(listed, 5);
    EXPECT_EQ(finished, 0);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
