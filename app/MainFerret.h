// The main window: the drive and substring fields, Start, the results list, the URL list and
// the tips pane, and the scan run that fills them.
#pragma once

#include "filetypes/RecordList.h"

#include <QPointer>
#include <QTime>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QAction;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace ferret {

class TChmBrowser;

// The spin control: two arrows whose position runs from 67 to 90 (the codes of C to Z). Each
// arrow press proposes position +/- 1 to OnChangingEx, which allows or refuses the change.
class TUpDown : public QWidget
{
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);
    int Position() const { return position_; }
    void SetPosition(int position) { position_ = position; }
    static constexpr int kMin = 67, kMax = 90;
    std::function<bool(qint16)> OnChangingEx;
    // What an arrow press does: propose the position moved by `delta`.
    void Step(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A frame in the highlight colour while the control has the focus.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int position_ = kMin;
};

class TFormZOdeDorura : public QWidget
{
    Q_OBJECT
public:
    explicit TFormZOdeDorura(QWidget* parent = nullptr);
    ~TFormZOdeDorura() override; // FormDestroy: ClearResults

    // The spin control's rule: allowed within 67..90, and then the drive field reads the letter
    // and ":". The field stays editable; typing does not move the spin control.
    bool UpDownDiskChangingEx(qint16 newValue);
    // Brings page p (0 the URL list, 1 the browser) forward; the Tips button names the other.
    void ShowPage(int p);
    // Asks the desktop to open Ferret.chm of the current folder in its viewer; no message.
    void OpenHelpFile();
    // Loads tips page n (1..9) of Ferret.chm into the browser and brings the browser forward.
    void ShowTipsPage(int n);
    // Frees the record of every results entry, last to first, and empties the list.
    void ClearResults();
    // Start, or Stop while a walk runs. Returns when the walk has ended (or at once as Stop).
    void SpdBtnStartClick();

    // The run flag (the Start button's Tag): 1 while a walk is under way.
    int StartTag() const { return startTag_; }
    // True from the start of a walk until it has unwound, Stop or not.
    bool Walking() const { return walking_; }
    // The URL of the last ShowTipsPage.
    const QString& TipsUrl() const { return tipsUrl_; }
    // The folder in which Ferret.chm is looked for (default: the application's folder).
    void SetHelpFolder(const QString& folder) { helpFolder_ = folder; }

    // The tips page for a time of day: seconds since midnight, rounded half to even, mod 9, + 1.
    static int TipsPageNumber(const QTime& time);
    // The right shift (8 or more) that brings `usedBytes` within the progress bar's range.
    static int ProgressShift(std::int64_t usedBytes);
    // The drive field's tooltip, as rich text that shows `driveText` plainly: what a letter
    // stands for ("D: is /media/usb"), or the whole folder typed.
    static QString DriveToolTip(const QString& driveText);

    // The controls, owned by the window.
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
    TRecordList* Results; // the entries of ListBoxFiles: full paths with their records

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class GuiWalkSink;
    void FormCreate();
    void SpdBtnTipsClick();
    void SpdBtnHelpClick();
    // Shows the status text and progress of the walk at the display's pace.
    void PaintProgress();

    int startTag_ = 0;
    bool walking_ = false;
    QString tipsUrl_;
    QString helpFolder_;
    QTimer* paintTimer_;
    std::string statusPath_;
    std::string substring_; // EditURLmask's text in the local 8-bit encoding
    int progressShift_ = 8;
    int progressValue_ = 0;
    bool progressDirty_ = false;
    std::chrono::steady_clock::time_point nextPublish_{};
};

} // namespace ferret
