#include "forms/ScanRun.h"

#include "base/DisplayText.h"
#include "scan/Drives.h"
#include "scan/Scan.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <thread>

namespace ferret {

// The scan as a run reports it: status and progress for every file, the message pump after
// each, and a signal for every file listed.
class RunSink : public ScanSink
{
public:
    explicit RunSink(ScanRun* run) : run_(run) {}

    bool Running() override { return run_ && run_->state_ == ScanRun::State::Running; }
    void FileVisited(const std::string& path, std::int64_t totalBytes) override
    {
        if (!run_) return;
        // Kept for the next frame: status and progress are sent at the display's pace.
        run_->statusPath_ = path;
        run_->progressValue_ = static_cast<int>(
            std::min<std::int64_t>(totalBytes >> run_->progressShift_, run_->progressMaximum_));
        run_->progressDirty_ = true;
        Pump();
    }
    // A long read of a file visited earlier: the status names it until the walk goes on.
    void FileAwaited(const std::string& path) override
    {
        if (!run_) return;
        run_->statusPath_ = path;
        run_->progressDirty_ = true;
    }
    // Inside a large file too: Stop, or the end of the run's owner, ends its read at once.
    bool KeepReading() override
    {
        Pump();
        return Running();
    }
    // A folder left unwalked for want of descriptors is listed as unreadable: its files are
    // missing, and the user must see that.
    void FolderSkipped(const std::string& prefix, int error) override
    {
        FileUnreadable(prefix, error);
    }
    void FileListed(const std::string& path, bool unreadable) override
    {
        if (run_) emit run_->fileListed(path, unreadable, 0);
    }
    // The reason goes with the entry.
    void FileUnreadable(const std::string& path, int error) override
    {
        if (run_) emit run_->fileListed(path, true, error);
    }

private:
    // The queue is pumped whenever a millisecond has passed since the last pump: input is
    // handled within about a millisecond, and a walk through many small files does not spend
    // more time asking for messages than reading them.
    void Pump()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPump_ >= std::chrono::milliseconds(1)) {
            QCoreApplication::processEvents();
            lastPump_ = std::chrono::steady_clock::now();
        }
    }

    QPointer<ScanRun> run_; // null once the run is gone: nothing is touched
    std::chrono::steady_clock::time_point lastPump_{};
};

ScanRun::ScanRun(FileAccess& fs, QObject* parent)
    : QObject(parent), fs_(fs), jobs_(std::max(1u, std::thread::hardware_concurrency()))
{
    paintTimer_ = new QTimer(this);
    paintTimer_->setInterval(16);
    connect(paintTimer_, &QTimer::timeout, this, [this] { Paint(); });
}

int ScanRun::ProgressShift(std::int64_t usedBytes)
{
    int shift = 8;
    while (usedBytes > 0 && (usedBytes >> shift) > INT_MAX) ++shift;
    return shift;
}

void ScanRun::Run(Request request)
{
    if (state_ != State::Idle) return;
    progressShift_ = ProgressShift(request.usedBytes);
    // Never a range of 0, which a progress bar draws as busy for ever. A drive of unknown or no
    // used space keeps an empty bar: no shift leaves anything of the byte total.
    const int maximum = static_cast<int>(request.usedBytes >> progressShift_);
    if (maximum == 0) progressShift_ = 63;
    progressMaximum_ = std::max(1, maximum);
    progressValue_ = 0;

    // Whatever way this is left, an error included, the run goes back to idle.
    QPointer<ScanRun> self(this);
    struct Guard
    {
        QPointer<ScanRun>& run;
        ~Guard()
        {
            if (run) run->BackToIdle();
        }
    } guard{self};

    reader_ = request.reader;
    state_ = State::Running;
    emit started(progressMaximum_);
    if (!self) return;
    paintTimer_->start();
    const std::function<std::string()> substring =
        request.substring ? std::move(request.substring) : [] { return std::string(); };
    RunSink sink(this);
    if (const std::optional<std::string> root = DriveRoot(request.driveText))
        ScanTree(*root, request.rule, substring, sink,
                 {.jobs = jobs_, .fs = &fs_, .reader = reader_, .hidden = request.hidden});
}

void ScanRun::Stop()
{
    if (state_ == State::Running) state_ = State::Stopping;
}

void ScanRun::BackToIdle()
{
    paintTimer_->stop();
    stopped_ = state_ == State::Stopping;
    state_ = State::Idle;
    progressDirty_ = false;
    QPointer<ScanRun> self(this);
    emit progressChanged(0);
    if (self) emit statusChanged(QString());
    if (self) emit finished();
}

void ScanRun::Paint()
{
    if (!progressDirty_) return;
    progressDirty_ = false;
    QPointer<ScanRun> self(this);
    emit statusChanged(ShowBytes(statusPath_));
    if (self) emit progressChanged(progressValue_);
}

} // namespace ferret
