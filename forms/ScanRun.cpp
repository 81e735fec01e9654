#include "forms/ScanRun.h"

#include "base/DisplayText.h"
#include "forms/Options.h"
#include "scan/Drives.h"
#include "scan/Scan.h"
#include "widgets/RecordList.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <thread>

namespace ferret {

// The scan as the window runs it: status and progress for every file, the message pump after
// each, and the results list.
class WindowSink : public ScanSink
{
public:
    explicit WindowSink(ScanRun* run) : run_(run) {}

    bool Running() override { return run_ && run_->state_ == ScanRun::State::Running; }
    void FileVisited(const std::string& path, std::int64_t totalBytes) override
    {
        if (!run_) return;
        // Kept for the next frame; the widgets are repainted at the display's pace.
        run_->statusPath_ = path;
        run_->progressValue_ = static_cast<int>(std::min<std::int64_t>(
            totalBytes >> run_->progressShift_, run_->view_.progress->maximum()));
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
    // Inside a large file too: Stop, or closing the window, ends its read at once.
    bool KeepReading() override
    {
        Pump();
        return Running();
    }
    // A folder left unwalked for want of descriptors is listed as unreadable, in red: its files
    // are missing, and the user must see that.
    void FolderSkipped(const std::string& prefix, int error) override
    {
        FileUnreadable(prefix, error);
    }
    void FileListed(const std::string& path, bool unreadable) override
    {
        Append(path, unreadable ? TFileExtInfo::kUnreadable : 0, 0);
    }
    // The reason goes with the entry: the window shows it for the selected one.
    void FileUnreadable(const std::string& path, int error) override
    {
        Append(path, TFileExtInfo::kUnreadable, error);
    }

private:
    void Append(const std::string& path, std::uint16_t flags, int error)
    {
        if (!run_) return;
        auto record = std::make_unique<TFileExtInfo>();
        record->Flags = flags;
        record->Error = error;
        run_->view_.results->Append(path, std::move(record));
    }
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

    QPointer<ScanRun> run_; // null once the window (and its run) is gone: nothing is touched
    std::chrono::steady_clock::time_point lastPump_{};
};

ScanRun::ScanRun(View view, FileAccess& fs, QObject* parent)
    : QObject(parent), view_(view), fs_(fs),
      jobs_(std::max(1u, std::thread::hardware_concurrency()))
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

void ScanRun::Run(TFormOptions& options, const std::string& driveText, std::int64_t usedBytes,
                  const QString& substring, std::function<std::string()> substringNow)
{
    if (state_ != State::Idle) return;
    view_.progress->setValue(0);
    progressShift_ = ProgressShift(usedBytes);
    // Never a range of 0, which Qt draws as a busy bar animated for ever. A drive of unknown or
    // no used space keeps an empty bar: no shift leaves anything of the byte total.
    const int maximum = static_cast<int>(usedBytes >> progressShift_);
    if (maximum == 0) progressShift_ = 63;
    view_.progress->setMaximum(std::max(1, maximum));

    // Whatever way this is left, an error included, the controls go back to idle.
    QPointer<ScanRun> self(this);
    struct Guard
    {
        QPointer<ScanRun>& run;
        ~Guard()
        {
            if (run) run->BackToIdle();
        }
    } guard{self};

    state_ = State::Asking;
    options.URLSubstring = substring;
    if (options.ShowModal() != ModalDialog::kOk || !self) return;
    const AcceptRule rule = options.ShownRule();
    reader_ = options.ShownReader();
    state_ = State::Running;
    view_.start->setText(QStringLiteral("Stop"));
    paintTimer_->start();
    view_.results->SetDeferred(true);
    WindowSink sink(this);
    if (const std::optional<std::string> root = DriveRoot(driveText))
        ScanTree(*root, rule, substringNow, sink, {.jobs = jobs_, .fs = &fs_, .reader = reader_});
}

void ScanRun::Stop()
{
    if (state_ == State::Running) state_ = State::Stopping;
}

void ScanRun::BackToIdle()
{
    if (state_ == State::Running || state_ == State::Stopping) {
        paintTimer_->stop();
        view_.results->SetDeferred(false);
        view_.start->setText(QStringLiteral("Start"));
        view_.pages->setCurrentIndex(0);
    }
    state_ = State::Idle;
    progressDirty_ = false;
    view_.progress->setValue(0);
    view_.status->setText(QString());
}

void ScanRun::Paint()
{
    // New results reach the list at most ten times a second, and less often while laying out
    // a long list takes long: it is the dearest part of a frame, and rows need not arrive
    // faster than a person reads them. The walk keeps at least nine tenths of the time.
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextPublish_) {
        view_.results->Publish();
        const auto spent = std::chrono::steady_clock::now() - now;
        nextPublish_ = now + std::max<std::chrono::steady_clock::duration>(
                                 std::chrono::milliseconds(100), 10 * spent);
    }
    if (!progressDirty_) return;
    progressDirty_ = false;
    view_.status->setText(ShowBytes(statusPath_));
    view_.progress->setValue(progressValue_);
}

} // namespace ferret
