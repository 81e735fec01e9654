// One scan run, from Start to the return to idle: its state, the sink that reports the walk as
// Qt signals, and the pump and the pace at which status and progress are reported. It knows no
// widget: the window shows the options dialog, hands the run what the dialog decided, and shows
// what the signals say.
#pragma once

#include "base/FileAccess.h"
#include "groups/AcceptRule.h"
#include "scan/FileReader.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QTimer;

namespace ferret {

class ScanRun : public QObject
{
    Q_OBJECT
public:
    // Idle -> Running (Run) -> Stopping (Stop) -> Idle; the end of the walk, or an error, also
    // leads from Running back to Idle.
    enum class State
    {
        Idle,
        Running,
        Stopping
    };

    // What one run reads.
    struct Request
    {
        std::string driveText;      // a drive letter and ":", or a folder (see DriveRoot)
        std::int64_t usedBytes = 0; // the drive's used space, which the progress counts up to
        AcceptRule rule;            // which files are read
        // How each accepted file is read: raw, or deeply (what archives and compressed files
        // hold). The run keeps it for the reads that follow (see Reader).
        FileReader reader;
        // Whether entries whose names begin with "." are walked and read too (see ScanOptions).
        bool hidden = false;
        // The substring as it stands when an accepted file is read; an empty function means "".
        std::function<std::string()> substring;
    };

    // Scans read through `fs`, which must outlive the run.
    explicit ScanRun(FileAccess& fs, QObject* parent = nullptr);

    State state() const { return state_; }

    // The whole of a run from Idle: sends started, walks the folder that the drive text stands
    // for (nothing when it stands for none), sends progress and status at the display's pace
    // and fileListed for each file found, and returns when the walk is over. The run is back to
    // Idle however it ended, an exception included (which propagates), and has then sent
    // progressChanged(0), statusChanged("") and finished. Events are handled while it walks,
    // so the run (or its owner) may be destroyed inside: then nothing more is sent. Does
    // nothing unless Idle.
    void Run(Request request);
    // Running -> Stopping: the walk ends at its next check point. Nothing otherwise.
    void Stop();
    // The threads that read files during a run (default: one per processor; 1 reads every file
    // on the calling thread). The results are the same however many there are.
    void SetJobs(unsigned jobs) { jobs_ = jobs == 0 ? 1 : jobs; }
    // How the latest run, the one whose files the list shows, read its files: the URL view and
    // the exports read them again the same way.
    const FileReader& Reader() const { return reader_; }
    // Whether the latest run ended because Stop was called, not because its walk was over.
    bool Stopped() const { return stopped_; }

    // The right shift (8 or more) that brings `usedBytes` within the progress bar's range.
    static int ProgressShift(std::int64_t usedBytes);

signals:
    // The walk begins: progress runs from 0 to `progressMaximum` (at least 1).
    void started(int progressMaximum);
    // The bytes read so far, shifted into the range that started gave; at most every frame.
    void progressChanged(int value);
    // The file being visited (or awaited), as display text; at most every frame.
    void statusChanged(const QString& path);
    // A file that holds a matching URL, or one that could not be read (`unreadable`, with its
    // errno in `error`, 0 when none is known), or a folder left unwalked (unreadable too).
    void fileListed(const std::string& path, bool unreadable, int error);
    // The walk is over and the run Idle again, stopped or not.
    void finished();

private:
    friend class RunSink;
    // Sends the status and progress of the walk when they changed since the last frame.
    void Paint();
    void BackToIdle();

    FileAccess& fs_;
    State state_ = State::Idle;
    unsigned jobs_;
    FileReader reader_;
    QTimer* paintTimer_;
    std::string statusPath_;
    int progressShift_ = 8;
    int progressMaximum_ = 1;
    int progressValue_ = 0;
    bool progressDirty_ = false;
    bool stopped_ = false;
};

} // namespace ferret
