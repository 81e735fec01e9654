// The main window: the drive and substring fields, Start, the results list, the URL list and
// the tips pane. A ScanRun object runs the scans that fill them.
#pragma once

#include "base/FileAccess.h"
#include "base/SettingsFile.h"
#include "scan/UrlScan.h"
#include "widgets/SaveDialog.h"

#include <QColor>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QPainter;
class QPalette;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace ferret {

class DesktopOpener;
class ScanRun;
class THostsWindow;
class TChmBrowser;
class TFormOptions;
class TRecordList;
class TUpDown;

// The colours of a results entry, chosen together so that its text always reads.
struct EntryColours
{
    QColor background;
    QColor text;
};

// Every control is a child owned by the window; each member's name is also its object name.
class TFormZOdeDorura : public QWidget
{
    Q_OBJECT
public:
    // Scans read through `fs`, which must outlive the window.
    explicit TFormZOdeDorura(FileAccess& fs = RealFs(), QWidget* parent = nullptr);
    ~TFormZOdeDorura() override; // FormDestroy: ClearResults

    // The options dialog that Start shows before each scan; it must outlive the window's use of
    // it. Until it is set Start does nothing.
    void UseOptions(TFormOptions& options);
    // What opens URLs and files and shows files in their folder; it must outlive the window.
    // Until it is set, the session's desktop (SystemDesktop).
    void UseDesktop(DesktopOpener& desktop);
    // The Hosts window that the popup menu opens; it may go before this window. Until it is
    // set the menu item does nothing. Its double-clicked files are selected in the results list.
    void UseHostsWindow(THostsWindow& hosts);

    // The spin control's rule: allowed within 67..90, and then the drive field reads the letter
    // and ":". The field stays editable; typing does not move the spin control.
    bool UpDownDiskChangingEx(qint16 newValue);
    // Brings page p (0 the URL list, 1 the browser) forward; the Tips button names the other.
    void ShowPage(int p);
    // Asks the desktop to open Ferret.chm of the current folder in its viewer, or the program's
    // own (beside the executable, else installed) when the current folder has none.
    void OpenHelpFile();
    // Loads tips page n (1..9) of Ferret.chm into the browser and brings the browser forward.
    void ShowTipsPage(int n);
    // Frees the record of every results entry, last to first, and empties the list.
    void ClearResults();
    // Start, or Stop while a walk runs or listed files are read (Stop ends both); ignored while
    // the options dialog is up or a stopped walk unwinds. Start shows the options dialog and,
    // after OK, hands the scan run its rule and reader. Returns when the run has ended (or at
    // once as Stop).
    void SpdBtnStartClick();

    // The run flag (the Start button's Tag): 1 while a walk is under way and not stopped.
    int StartTag() const;
    // True from the start of a walk until it has unwound, Stop or not.
    bool Walking() const;
    // True while the URL view or the HTML export reads a listed file.
    bool ReadingFiles() const { return reads_ > 0; }
    // The threads that read files during a scan (default: one per processor); the results are
    // the same for any number.
    void SetScanJobs(unsigned jobs);
    // The entries of ListBoxFiles: full paths with their records.
    TRecordList& Results() const { return *results_; }
    // The URL of the last ShowTipsPage.
    const QString& TipsUrl() const { return tipsUrl_; }
    // The folder in which Ferret.chm is looked for (default: the application's
    // folder, or the installed data folder when the file is not beside the executable).
    void SetHelpFolder(const QString& folder) { helpFolder_ = folder; }

    // Draws results entry `index` in `rect`: the background, then its path at the rectangle's
    // top-left corner, in the colours of ResultColours.
    void ListBoxFilesDrawItem(QPainter* p, int index, const QRect& rect, bool selected) const;
    // The colours of a results entry under `palette`: the text red (yellow when selected) for a
    // file that could not be read, else black (white), on the palette's highlight or window
    // colour. Where that text would not read on that background (contrast ratio under 3, as
    // black on a dark palette), a readable entry takes the palette's own text colour for it,
    // and an unreadable one (or a readable one whose palette fails too) a lighter or darker
    // shade of its colour that reads. The background is always the palette's.
    static EntryColours ResultColours(const QPalette& palette, bool unreadable, bool selected);
    // The selection changed: the URL view shows the URL texts of the selected file, read again
    // with the substring as it stands now; nothing when no entry is selected. While no scan
    // runs, the status line says why a selected file in red could not be read. The window
    // handles its input during the read, and the Start button reads "Stop": Stop (or Escape,
    // or closing the window) ends the read and leaves the view empty; a selection made meanwhile
    // ends it too, and the newly selected file is read once this call has unwound.
    void ListBoxFilesClick();
    // The pointer moved to `at` over the list: LabelFileName shows the path of the entry there,
    // or nothing below the last entry.
    void ListBoxFilesMouseMove(const QPoint& at);
    // The popup menu's exports through SaveDialog1. Throw Error("Cannot create file ...") or
    // Error("Stream write error"), which the error report shows. The HTML export reads the
    // listed files as the URL view does, Stop included: a stopped export writes nothing and
    // leaves the old file as it was, without a message.
    void SaveTextClick();
    void SaveHtmlClick();
    // The CSV form (see CsvExport.h): a row for each place a URL text stands in each listed
    // file, read as the HTML export reads them, Stop included.
    void SaveCsvClick();
    // Opens the Hosts window on the listed files, read with the substring as it stands now and
    // as deeply as the scan that listed them read. A new scan, or closing this window, stops
    // its reading.
    void HostsClick();
    // Selects the entry of `path` in the results list, brings it in sight and this window
    // forward; nothing when the list holds no such entry.
    void SelectResultPath(const std::string& path);
    // The popup menu's acts on the selected entry (none without one): its file opened in the
    // desktop's default application, shown in its folder, or its path copied (Ctrl+C too) to
    // the clipboard and the selection buffer, each by the path's bytes.
    void OpenFileClick();
    void ShowInFolderClick();
    void CopyPathClick();
    // The URL view's acts on its selected entry (none without one), each with the scheme found
    // in the file ("http" when none was): opened by the desktop (its menu, a double click or
    // Enter), at once for http, https and ftp and only after the user confirms the address for
    // any other scheme; copied (Ctrl+C too) to the clipboard and the selection buffer. Copy all
    // copies every address of the view, one a line.
    void OpenURLClick();
    void CopyURLClick();
    void CopyAllURLsClick();

    // The tips page for a time of day: seconds since midnight, rounded half to even, mod 9, + 1.
    static int TipsPageNumber(const QTime& time);
    // The drive field's tooltip, as rich text that shows `driveText` plainly: what a letter
    // stands for ("D: is /media/usb"), or the whole folder typed.
    static QString DriveToolTip(const QString& driveText);

    // Restores what `settings` remembers of this window (the drive field, the substring, the
    // place and size, the results list's width), and keeps them there when the window closes
    // and when a scan starts (see WindowMemory::Write: a file that cannot be read or is not
    // tidy is never written). Without anything remembered the window stays as it was made.
    void RememberIn(const SettingsFile& settings);
    // Whether RememberIn put the window in a remembered place on a screen: then it is not
    // centred when first shown.
    bool PlaceRemembered() const { return placeRemembered_; }
    // The browse button beside the drive field: the desktop's folder dialog, opened at the
    // folder the field names (else the home folder); the chosen folder goes into the field.
    void SpdBtnBrowseClick();
    // What a finished scan found, as the summary label says it: the files listed, how many of
    // them could not be read, and how long the walk took, or how long it ran before Stop.
    static QString RunSummary(int listed, int unreadable, std::chrono::milliseconds took,
                              bool stopped);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Fits the drive field and the run summary to the new width.
    void resizeEvent(QResizeEvent* event) override;
    // Key preview: F1 opens the help and goes on to the focused control; Escape stops what Stop
    // stops.
    // In the results list: Shift+F10 opens the popup menu as the Menu key does, Ctrl+C copies
    // the selected path, and with nothing selected the first Down or Up selects the focused
    // entry. In the URL view: Enter opens the selected address, Ctrl+C copies it, and the Menu
    // key and Shift+F10 open its menu.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The three bands of the window, top to bottom, and the results list's popup menu.
    QFrame* CreateTopPanel();
    QFrame* CreateMiddlePanel();
    QFrame* CreateBottomPanel();
    void CreatePopupMenu();
    void ConnectHandlers();
    // Shows what the scan run reports: progress, status, the files it lists, its end.
    void ConnectRun();
    // Publishes the results listed so far, at most ten times a second (see ConnectRun).
    void PublishResults();
    void FormCreate();
    void SpdBtnTipsClick();
    void SpdBtnHelpClick();
    // The results list's keys (see eventFilter); true when `event` was used.
    bool ListKeyboard(QEvent* event);
    // Opens the popup menu at the focused entry of the results list.
    void PopupMenuFromKeyboard();
    // The row of the selected results entry, or -1.
    int SelectedResult() const;
    // The URL view's menu and keys (see eventFilter); true when `event` was used.
    bool UrlKeyboard(QEvent* event);
    // The row of the selected entry of the URL view, or -1.
    int SelectedUrl() const;
    // While idle: the status line says why the selected entry could not be read (empty for a
    // readable one or none).
    void ShowSelectedReason();
    // The drive field shows a typed folder whole as far as the top bar has room beyond its
    // fixed layout, the controls on its right moving along; a drive letter keeps the layout.
    void FitDriveField();
    // The room the drive field's text needs beyond its fixed width.
    int DriveFieldShortfall() const;
    // A folder picked or entered in the drive field shows whole: the window widens for it, as
    // far as its screen has room (not while maximised or full screen).
    void WidenForDriveText();
    // The summary sits at the right end of LabelFileName's line, shown while the path there
    // leaves room for it.
    void PlaceSummary();
    // Writes the window's memory into the settings given to RememberIn, if any.
    void KeepWindowMemory();

    QFrame* TopPanel;
    QFrame* MiddlePanel;
    QLineEdit* EditDisk;
    TUpDown* UpDownDisk;
    QLineEdit* EditURLmask;
    QListView* ListBoxFiles;
    QFrame* BottomPanel;
    QSplitter* Splitter1;
    QLabel* Label1;
    QLabel* Label2;
    QToolButton* SpdBtnStart;
    QFrame* PanelStatus;
    QProgressBar* ProgressBar1;
    QLabel* StaticText1;
    QLabel* LabelFileName;
    QStackedWidget* Notebook1;
    QListWidget* ListBoxURLs;
    QToolButton* SpdBtnTips;
    QFrame* Panel1;
    TChmBrowser* WebBrowser1;
    QToolButton* SpdBtnHelp;
    QMenu* PopupMenu1;
    QAction* SaveText;
    QAction* SaveHtml;
    QAction* SaveCsv;
    QAction* Hosts;
    QAction* OpenFile;
    QAction* ShowInFolder;
    QAction* CopyPath;
    QMenu* PopupMenuURLs;
    QAction* OpenURL;
    QAction* CopyURL;
    QAction* CopyAllURLs;
    TSaveDialog SaveDialog1;
    QToolButton* SpdBtnBrowse;
    QLabel* LabelSummary;
    std::vector<std::pair<QWidget*, int>> driveFollowers_; // right of the drive field: their x

    friend class FileReads;
    // The URL texts of a listed file, read again by its bytes with the substring as it stands
    // now, as deeply as the scan that listed it read; nothing when `keepReading` ended the read.
    std::optional<std::vector<std::string>> FileUrls(const std::string& path,
                                                     const std::function<bool()>& keepReading);
    // The same texts in the same order, each with the scheme found before it in the file: for
    // the URL view's acts and the page of links.
    std::optional<std::vector<SchemedUrl>>
    FileSchemedUrls(const std::string& path, const std::function<bool()>& keepReading);
    // The check between two pieces of a read of listed files: handles the window's input
    // (when a millisecond has passed since it last did), then answers whether the read goes
    // on: not after Stop, nor once `*superseded` (when given) is true, nor without the window.
    std::function<bool()> ReadCheck(const bool* superseded);
    // Stop for the reads of listed files under way: each ends at its next check.
    void StopReads();
    std::vector<std::string> ResultPaths() const;

    FileAccess& fs_;
    TRecordList* results_;
    bool followResults_ = true;
    bool selectionShown_ = false; // the last press changed the selection and filled the view
    ScanRun* run_;
    TFormOptions* options_ = nullptr;
    DesktopOpener* desktop_;
    QPointer<THostsWindow> hosts_;
    bool asking_ = false; // Start shows the options dialog
    QTimer* publishTimer_;
    std::chrono::steady_clock::time_point nextPublish_{};
    QString tipsUrl_;
    QString helpFolder_;
    std::string substring_;      // EditURLmask's text as bytes, kept up to date on every edit
    int reads_ = 0;              // reads of listed files under way (nested in each other's pumps)
    bool stopReads_ = false;     // Stop was pressed: every read under way ends
    bool urlReading_ = false;    // the URL view is being filled
    bool urlSuperseded_ = false; // the selection changed since that read began
    std::optional<SettingsFile> settings_; // where the window's memory is kept, once given
    bool placeRemembered_ = false;
    int runListed_ = 0;     // files the scan under way (or the last one) listed
    int runUnreadable_ = 0; // ... of them unreadable
    std::chrono::steady_clock::time_point runStart_{};
    std::vector<SchemedUrl> shownUrls_; // what ListBoxURLs shows, entry for entry, with schemes
};

} // namespace ferret
