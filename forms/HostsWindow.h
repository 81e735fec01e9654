// The Hosts window: which sites the URL texts of the listed files name. A table of hosts with
// how many distinct URL texts, files and occurrences each has (sortable, filtered by a part of
// the host), and for the selected host its URL texts and the files that hold them. The files are
// read on worker threads while the window answers; a progress bar and Stop follow the reading.
#pragma once

#include "base/FileAccess.h"
#include "scan/FileReader.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class QToolButton;

namespace ferret {

class HostsModel;

// Every control is a child owned by the window; each member's name is also its object name.
class THostsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit THostsWindow(QWidget* parent = nullptr);
    // Stops the reading under way and waits for its threads.
    ~THostsWindow() override;

    // Shows the window with an empty table and starts reading `paths` (in this order in the
    // files pane) on worker threads through `reader` and `fs` (which must outlive the reading),
    // counting the URL texts that pass `substring` by host. A reading under way is stopped
    // first. `jobs` threads read (0: one per processor).
    void Open(std::vector<std::string> paths, const FileReader& reader, std::string substring,
              FileAccess& fs = RealFs(), unsigned jobs = 0);
    // Ends the reading under way (each thread at its next check within a file) and waits for
    // its threads; what was counted of the files read whole stays in the table. Nothing when
    // no reading runs.
    void Stop();
    // True from Open until every file was read or Stop.
    bool Reading() const;
    // Files read whole so far by the last Open, and how many it was given.
    int FilesRead() const { return filesRead_; }
    int FilesGiven() const { return static_cast<int>(paths_.size()); }

signals:
    // The user double-clicked `path` in the files pane.
    void FileChosen(const std::string& path);

protected:
    // Closing the window stops its reading.
    void closeEvent(QCloseEvent* event) override;

private:
    struct ReadJob;
    // Takes what the threads have read into the table, at most about twenty times a second;
    // ends the reading once every thread has finished.
    void ScheduleApply();
    void Apply();
    // The panes of the selected host (empty without one).
    void ShowSelectedHost();
    void ShowProgress();

    QLineEdit* EditFilter;
    QTableView* TableHosts;
    QListWidget* ListUrls;
    QListWidget* ListFiles;
    QProgressBar* ProgressHosts;
    QLabel* LabelStatus;
    QToolButton* BtnStop;

    HostsModel* model_;
    QSortFilterProxyModel* proxy_;
    QTimer* applyTimer_;
    std::vector<std::string> paths_;
    std::unique_ptr<ReadJob> reading_;
    int filesRead_ = 0;
    bool stopped_ = false;
    bool placed_ = false; // moved over its parent once
};

} // namespace ferret
