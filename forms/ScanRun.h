// One scan run of the main window, from Start to the return to idle: its state, the sink that
// feeds the window's controls, and the pump and repaint policy.
#pragma once

#include "base/FileAccess.h"
#include "groups/AcceptRule.h"
#include "scan/FileReader.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace ferret {

class TFormOptions;
class TRecordList;

class ScanRun : public QObject
{
    Q_OBJECT
public:
    // Idle -> Asking (the options dialog is shown) -> Running (after OK) -> Stopping (Stop) ->
    // Idle. Cancel, or the end of the walk, leads back to Idle.
    enum class State
    {
        Idle,
        Asking,
        Running,
        Stopping
    };

    // The controls a run drives; owned by the window, which owns the run.
    struct View
    {
        QToolButton* start;     // "Start", or "Stop" while a walk runs
        QProgressBar* progress; // the bytes read against the drive's used space
        QLabel* status;         // the file being visited
        QStackedWidget* pages;  // page 0, the URL list, comes forward when a walk ends
        TRecordList* results;   // the files found
    };

    // Scans read through `fs`, which must outlive the run.
    ScanRun(View view, FileAccess& fs, QObject* parent);

    State state() const { return state_; }

    // The whole of a run from Idle: scales the progress bar to `usedBytes`, shows `options`
    // modally with `substring` as its prompt, and after OK walks the folder that `driveText`
    // stands for with the rule the dialog then showed, asking `substringNow` for each accepted
    // file. Returns when the run is over; the controls are back to idle however it ended, an
    // exception included. Does nothing unless Idle.
    void Run(TFormOptions& options, const std::string& driveText, std::int64_t usedBytes,
             const QString& substring, std::function<std::string()> substringNow);
    // Running -> Stopping: the walk ends at its next check point. Nothing otherwise.
    void Stop();
    // The threads that read files during a run (default: one per processor; 1 reads every file
    // on the window's own thread). The results are the same however many there are.
    void SetJobs(unsigned jobs) { jobs_ = jobs == 0 ? 1 : jobs; }
    // How the latest run, the one whose files the list shows, read its files: the URL view and
    // the exports read them again the same way.
    const FileReader& Reader() const { return reader_; }

    // The right shift (8 or more) that brings `usedBytes` within the progress bar's range.
    static int ProgressShift(std::int64_t usedBytes);

private:
    friend class WindowSink;
    // Shows the status text and progress of the walk at the display's pace.
    void Paint();
    void BackToIdle();

    View view_;
    FileAccess& fs_;
    State state_ = State::Idle;
    unsigned jobs_;
    FileReader reader_;
    QTimer* paintTimer_;
    std::string statusPath_;
    int progressShift_ = 8;
    int progressValue_ = 0;
    bool progressDirty_ = false;
    std::chrono::steady_clock::time_point nextPublish_{};
};

} // namespace ferret
