#include "forms/MainFerret.h"

#include "base/AppPaths.h"
#include "base/DisplayText.h"
#include "base/FileAccess.h"
#include "forms/HostsWindow.h"
#include "forms/Options.h"
#include "forms/ScanRun.h"
#include "forms/WindowMemory.h"
#include "results/CsvExport.h"
#include "results/Export.h"
#include "scan/Drives.h"
#include "scan/FileReader.h"
#include "scan/Scheme.h"
#include "widgets/ChmBrowser.h"
#include "widgets/ConfirmOpen.h"
#include "widgets/Controls.h"
#include "widgets/DesktopOpener.h"
#include "widgets/ErrorReport.h"
#include "widgets/FolderDialog.h"
#include "widgets/Glyphs.h"
#include "widgets/HelpWindow.h"
#include "widgets/RecordList.h"
#include "widgets/UpDown.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <climits>
#include <cmath>

namespace ferret {

namespace {

// Hands each entry of the results list to the window's draw handler; rows are 13 pixels high.
class ResultDelegate : public QStyledItemDelegate
{
public:
    ResultDelegate(TFormZOdeDorura* form, QObject* parent)
        : QStyledItemDelegate(parent), form_(form)
    {
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        form_->ListBoxFilesDrawItem(p, index.row(), option.rect, selected);
        if (option.state & QStyle::State_HasFocus) {
            // The focus rectangle, drawn after the handler: a dotted frame in the entry's text
            // colour, which shows on whatever background the entry has (the style's own focus
            // frame is faint, or drawn only after a keyboard focus change).
            const bool unreadable = index.data(Qt::UserRole).toInt() & TFileExtInfo::kUnreadable;
            const EntryColours colours =
                TFormZOdeDorura::ResultColours(option.palette, unreadable, selected);
            p->save();
            p->setPen(QPen(colours.text, 0, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
            p->restore();
        }
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {1, 13};
    }

private:
    TFormZOdeDorura* form_;
};

// The folder of the program's Ferret.chm, ending in "/": beside the executable, else the
// installed one.
QString HelpFolder()
{
    const std::string path = DataFilePath("Ferret.chm");
    return ShowBytes(path.substr(0, path.rfind('/') + 1));
}

// Rows of the URL view are 13 pixels high and drawn as the toolkit draws them.
class FixedRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
    }
};

} // namespace

// The span of the reads of listed files that one handler makes: the Start button reads "Stop"
// meanwhile. When the last read under way ends, Stop is forgotten and the button reads "Start"
// again, unless a walk goes on (it then keeps "Stop" until the walk ends).
class FileReads
{
public:
    explicit FileReads(TFormZOdeDorura* form) : form_(form)
    {
        if (form_->reads_++ == 0) form_->SpdBtnStart->setText(QStringLiteral("Stop"));
    }
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;
    ~FileReads()
    {
        if (!form_ || --form_->reads_ > 0) return;
        form_->stopReads_ = false;
        if (form_->run_->state() == ScanRun::State::Idle)
            form_->SpdBtnStart->setText(QStringLiteral("Start"));
    }
    // Whether Stop ended the reads.
    bool Stopped() const { return form_ && form_->stopReads_; }

private:
    QPointer<TFormZOdeDorura> form_; // null once the window is gone: nothing is touched
};

// ---- the window ----

TFormZOdeDorura::TFormZOdeDorura(FileAccess& fs, QWidget* parent)
    : QWidget(parent), SaveDialog1(QStringLiteral("Save list of files found")), fs_(fs),
      desktop_(&SystemDesktop()), helpFolder_(HelpFolder())
{
    setObjectName(QStringLiteral("FormZOdeDorura"));
    setWindowTitle(QStringLiteral("Find Vevizozi vadovi on your PC (v.1.1)"));
    setWindowIcon(Glyph(GlyphKind::AppIcon));
    setFont(FormFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateTopPanel());
    layout->addWidget(CreateMiddlePanel(), 1);
    layout->addWidget(CreateBottomPanel());
    CreatePopupMenu();

    setTabOrder(EditDisk, UpDownDisk);
    setTabOrder(UpDownDisk, EditURLmask);
    setTabOrder(EditURLmask, ListBoxFiles);

    // Outer 632 x 526 at 96 dots per inch: the client area is 624 x 499. No minimum height: the
    // window may be made as short as the platform allows.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    resize(624, 499);
    setMinimumWidth(624);

    run_ = new ScanRun(fs, this);
    publishTimer_ = new QTimer(this);
    publishTimer_->setInterval(16);
    ConnectRun();
    ConnectHandlers();
    FormCreate();
}

QFrame* TFormZOdeDorura::CreateTopPanel()
{
    TopPanel = Panel(this, "TopPanel", QFrame::Panel, QFrame::Raised);
    TopPanel->setFixedHeight(29);
    Label1 = FixedLabel(TopPanel, "Label1", QStringLiteral("Drive"), QRect(4, 8, 37, 13));
    EditDisk = new QLineEdit(QStringLiteral("C:"), TopPanel);
    EditDisk->setObjectName(QStringLiteral("EditDisk"));
    EditDisk->setGeometry(40, 4, 21, 21);
    EditDisk->setToolTip(DriveToolTip(EditDisk->text()));
    connect(EditDisk, &QLineEdit::textChanged, this, [this](const QString& text) {
        EditDisk->setToolTip(DriveToolTip(text));
        FitDriveField();
    });
    // A typed folder shows whole once it is entered (Enter, or the focus moving on), as a
    // picked one does.
    connect(EditDisk, &QLineEdit::editingFinished, this, [this] { WidenForDriveText(); });
    UpDownDisk = new TUpDown(TopPanel);
    UpDownDisk->setObjectName(QStringLiteral("UpDownDisk"));
    UpDownDisk->setGeometry(61, 4, 16, 21);
    UpDownDisk->OnChangingEx = [this](qint16 v) { return UpDownDiskChangingEx(v); };
    // Beside the spin control, in the gap before the substring's label: a folder to scan,
    // picked with the desktop's dialog. The field's own menu offers the same.
    SpdBtnBrowse =
        SpeedButton(TopPanel, "SpdBtnBrowse", QRect(78, 4, 16, 21), QStringLiteral("..."));
    SpdBtnBrowse->setToolTip(QStringLiteral("Choose a folder to scan"));
    connect(SpdBtnBrowse, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpdBtnBrowseClick(); }); });
    EditDisk->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EditDisk, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = EditDisk->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        QAction* browse = menu->addAction(QStringLiteral("Choose folder..."));
        browse->setObjectName(QStringLiteral("ChooseFolder"));
        connect(browse, &QAction::triggered, this,
                [this] { Guarded([this] { SpdBtnBrowseClick(); }); });
        menu->popup(EditDisk->mapToGlobal(at));
    });
    Label2 = FixedLabel(TopPanel, "Label2",
                        QStringLiteral("Find files which contains URLs with substring"),
                        QRect(96, 8, 225, 13));
    EditURLmask = new QLineEdit(TopPanel);
    EditURLmask->setObjectName(QStringLiteral("EditURLmask"));
    EditURLmask->setGeometry(320, 4, 121, 21);
    EditURLmask->setToolTip(QStringLiteral("Don't use wildcards here"));
    connect(EditURLmask, &QLineEdit::textChanged, this,
            [this](const QString& text) { substring_ = TypedBytes(text); });
    SpdBtnStart =
        SpeedButton(TopPanel, "SpdBtnStart", QRect(448, 4, 69, 21), QStringLiteral("Start"));
    SpdBtnTips = SpeedButton(TopPanel, "SpdBtnTips", QRect(524, 4, 69, 21));
    SpdBtnHelp = SpeedButton(TopPanel, "SpdBtnHelp", QRect(596, 4, 23, 21));
    SpdBtnHelp->setIcon(Glyph(GlyphKind::Help));
    SpdBtnHelp->setIconSize(QSize(16, 16));
    for (QWidget* w : std::initializer_list<QWidget*>{UpDownDisk, SpdBtnBrowse, Label2, EditURLmask,
                                                      SpdBtnStart, SpdBtnTips, SpdBtnHelp})
        driveFollowers_.emplace_back(w, w->x());
    return TopPanel;
}

QFrame* TFormZOdeDorura::CreateMiddlePanel()
{
    MiddlePanel = Panel(this, "MiddlePanel", QFrame::NoFrame, QFrame::Plain);
    auto* middle = new QHBoxLayout(MiddlePanel);
    middle->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, MiddlePanel);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    results_ = new TRecordList(this);
    ListBoxFiles = new QListView(Splitter1);
    ListBoxFiles->setObjectName(QStringLiteral("ListBoxFiles"));
    ListBoxFiles->setModel(results_);
    ListBoxFiles->setUniformItemSizes(true);
    ListBoxFiles->setItemDelegate(new ResultDelegate(this, ListBoxFiles));
    ListBoxFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBoxFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBoxFiles->viewport()->setMouseTracking(true);
    ListBoxFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    Notebook1 = new QStackedWidget(Splitter1);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    ListBoxURLs = new QListWidget;
    ListBoxURLs->setObjectName(QStringLiteral("ListBoxURLs"));
    ListBoxURLs->setUniformItemSizes(true);
    ListBoxURLs->setItemDelegate(new FixedRowDelegate(ListBoxURLs));
    ListBoxURLs->setContextMenuPolicy(Qt::CustomContextMenu);
    Notebook1->addWidget(ListBoxURLs); // page 0 "ListBox"
    Panel1 = Panel(nullptr, "Panel1", QFrame::Box, QFrame::Plain);
    auto* browserLayout = new QVBoxLayout(Panel1);
    browserLayout->setContentsMargins(1, 1, 1, 1);
    WebBrowser1 = new TChmBrowser(Panel1);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setFrameShape(QFrame::NoFrame);
    browserLayout->addWidget(WebBrowser1);
    Notebook1->addWidget(Panel1); // page 1 "RichEdit"
    Notebook1->setCurrentIndex(1);
    Splitter1->addWidget(ListBoxFiles);
    Splitter1->addWidget(Notebook1);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({229, 392});
    middle->addWidget(Splitter1);
    return MiddlePanel;
}

QFrame* TFormZOdeDorura::CreateBottomPanel()
{
    BottomPanel = Panel(this, "BottomPanel", QFrame::Panel, QFrame::Sunken);
    BottomPanel->setFixedHeight(43);
    auto* bottom = new QVBoxLayout(BottomPanel);
    bottom->setContentsMargins(3, 3, 1, 1);
    bottom->setSpacing(0);
    LabelFileName = PlainLabel(BottomPanel, "LabelFileName");
    LabelFileName->setFixedHeight(13);
    bottom->addWidget(LabelFileName);
    bottom->addStretch(1);
    PanelStatus = Panel(BottomPanel, "PanelStatus", QFrame::Panel, QFrame::Raised);
    PanelStatus->setFixedHeight(20);
    auto* status = new QHBoxLayout(PanelStatus);
    status->setContentsMargins(1, 1, 1, 1);
    status->setSpacing(0);
    ProgressBar1 = new QProgressBar(PanelStatus);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedSize(191, 18);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    StaticText1 = PlainLabel(PanelStatus, "StaticText1");
    StaticText1->setFrameShape(QFrame::Panel);
    StaticText1->setFrameShadow(QFrame::Sunken);
    StaticText1->setMinimumWidth(1);
    StaticText1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    StaticText1->setFixedHeight(18);
    status->addWidget(ProgressBar1);
    status->addWidget(StaticText1, 1);
    bottom->addWidget(PanelStatus);
    // What the last scan found, at the right end of LabelFileName's line (see PlaceSummary).
    LabelSummary = PlainLabel(BottomPanel, "LabelSummary");
    LabelSummary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelSummary->hide();
    return BottomPanel;
}

void TFormZOdeDorura::CreatePopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    SaveText = PopupMenu1->addAction(QStringLiteral("Save as single list (plain text)"));
    SaveText->setObjectName(QStringLiteral("SaveText"));
    SaveHtml = PopupMenu1->addAction(QStringLiteral("Save as list of links (html)"));
    SaveHtml->setObjectName(QStringLiteral("SaveHtml"));
    SaveCsv = PopupMenu1->addAction(QStringLiteral("Save as CSV..."));
    SaveCsv->setObjectName(QStringLiteral("SaveCsv"));
    Hosts = PopupMenu1->addAction(QStringLiteral("Hosts..."));
    Hosts->setObjectName(QStringLiteral("Hosts"));
    PopupMenu1->addSeparator();
    OpenFile = PopupMenu1->addAction(QStringLiteral("Open file"));
    OpenFile->setObjectName(QStringLiteral("OpenFile"));
    ShowInFolder = PopupMenu1->addAction(QStringLiteral("Show in folder"));
    ShowInFolder->setObjectName(QStringLiteral("ShowInFolder"));
    // The key is handled by the list (see ListKeyboard); the menu only names it.
    CopyPath = PopupMenu1->addAction(QStringLiteral("Copy path\tCtrl+C"));
    CopyPath->setObjectName(QStringLiteral("CopyPath"));
    // The acts on one file need a selected entry; the exports are always there.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        const bool selected = SelectedResult() >= 0;
        for (QAction* act : {OpenFile, ShowInFolder, CopyPath}) act->setEnabled(selected);
    });
    connect(ListBoxFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(ListBoxFiles->viewport()->mapToGlobal(at));
    });

    // The URL view's own menu. The keys named in it are handled by the view (see UrlKeyboard).
    PopupMenuURLs = new QMenu(this);
    PopupMenuURLs->setObjectName(QStringLiteral("PopupMenuURLs"));
    OpenURL = PopupMenuURLs->addAction(QStringLiteral("Open in browser\tEnter"));
    OpenURL->setObjectName(QStringLiteral("OpenURL"));
    PopupMenuURLs->setDefaultAction(OpenURL);
    CopyURL = PopupMenuURLs->addAction(QStringLiteral("Copy URL\tCtrl+C"));
    CopyURL->setObjectName(QStringLiteral("CopyURL"));
    CopyAllURLs = PopupMenuURLs->addAction(QStringLiteral("Copy all URLs of the file"));
    CopyAllURLs->setObjectName(QStringLiteral("CopyAllURLs"));
    connect(PopupMenuURLs, &QMenu::aboutToShow, this, [this] {
        const bool selected = SelectedUrl() >= 0;
        OpenURL->setEnabled(selected);
        CopyURL->setEnabled(selected);
        CopyAllURLs->setEnabled(!shownUrls_.empty());
    });
    connect(ListBoxURLs, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenuURLs->popup(ListBoxURLs->viewport()->mapToGlobal(at));
    });
}

void TFormZOdeDorura::ConnectHandlers()
{
    // A change of selection, by mouse or keyboard, shows the URLs; so does a click on the entry
    // already selected (after the substring changed, say), but a click that changed the
    // selection reads the file only once. The flag is cleared when the button goes down, before
    // the view changes the selection (see eventFilter).
    connect(ListBoxFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        selectionShown_ = true;
        Guarded([this] { ListBoxFilesClick(); });
    });
    connect(ListBoxFiles, &QAbstractItemView::clicked, this, [this] {
        if (!std::exchange(selectionShown_, false)) Guarded([this] { ListBoxFilesClick(); });
    });
    connect(SaveText, &QAction::triggered, this, [this] { Guarded([this] { SaveTextClick(); }); });
    connect(SaveHtml, &QAction::triggered, this, [this] { Guarded([this] { SaveHtmlClick(); }); });
    connect(SaveCsv, &QAction::triggered, this, [this] { Guarded([this] { SaveCsvClick(); }); });
    connect(Hosts, &QAction::triggered, this, [this] { Guarded([this] { HostsClick(); }); });
    connect(OpenFile, &QAction::triggered, this, [this] { Guarded([this] { OpenFileClick(); }); });
    connect(ShowInFolder, &QAction::triggered, this,
            [this] { Guarded([this] { ShowInFolderClick(); }); });
    connect(CopyPath, &QAction::triggered, this, [this] { Guarded([this] { CopyPathClick(); }); });
    connect(OpenURL, &QAction::triggered, this, [this] { Guarded([this] { OpenURLClick(); }); });
    connect(CopyURL, &QAction::triggered, this, [this] { Guarded([this] { CopyURLClick(); }); });
    connect(CopyAllURLs, &QAction::triggered, this,
            [this] { Guarded([this] { CopyAllURLsClick(); }); });
    connect(ListBoxURLs, &QListWidget::itemDoubleClicked, this,
            [this] { Guarded([this] { OpenURLClick(); }); });
    // While a scan fills the list, a view scrolled to its end follows the new entries; one
    // that the user scrolled up, or in which an entry is selected, stays where it is.
    connect(results_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = ListBoxFiles->verticalScrollBar();
        followResults_ =
            bar->value() == bar->maximum() && !ListBoxFiles->selectionModel()->hasSelection();
    });
    connect(results_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (followResults_) ListBoxFiles->scrollToBottom();
    });
    connect(SpdBtnStart, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpdBtnStartClick(); }); });
    connect(SpdBtnTips, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpdBtnTipsClick(); }); });
    connect(SpdBtnHelp, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpdBtnHelpClick(); }); });
    // Enter in either field does what a click on Start does: Start, or Stop during a walk.
    for (QLineEdit* field : {EditDisk, EditURLmask})
        connect(field, &QLineEdit::returnPressed, this,
                [this] { Guarded([this] { SpdBtnStartClick(); }); });
    qApp->installEventFilter(this); // key preview: F1 and Escape anywhere in this window
}

void TFormZOdeDorura::ConnectRun()
{
    connect(run_, &ScanRun::started, this, [this](int progressMaximum) {
        ProgressBar1->setMaximum(progressMaximum);
        ProgressBar1->setValue(0);
        SpdBtnStart->setText(QStringLiteral("Stop"));
        runListed_ = runUnreadable_ = 0;
        runStart_ = std::chrono::steady_clock::now();
        LabelSummary->clear();
        PlaceSummary();
        results_->SetDeferred(true);
        nextPublish_ = {};
        publishTimer_->start();
    });
    connect(run_, &ScanRun::progressChanged, ProgressBar1, &QProgressBar::setValue);
    connect(run_, &ScanRun::statusChanged, StaticText1, &QLabel::setText);
    connect(run_, &ScanRun::fileListed, this,
            [this](const std::string& path, bool unreadable, int error) {
                auto record = std::make_unique<TFileExtInfo>();
                record->Flags = unreadable ? TFileExtInfo::kUnreadable : 0;
                record->Error = error;
                results_->Append(path, std::move(record));
                ++runListed_;
                if (unreadable) ++runUnreadable_;
            });
    connect(run_, &ScanRun::finished, this, [this] {
        publishTimer_->stop();
        results_->SetDeferred(false);
        SpdBtnStart->setText(QStringLiteral("Start"));
        Notebook1->setCurrentIndex(0);
        LabelSummary->setText(RunSummary(runListed_, runUnreadable_,
                                         std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - runStart_),
                                         run_->Stopped()));
        PlaceSummary();
    });
    connect(publishTimer_, &QTimer::timeout, this, [this] { PublishResults(); });
}

void TFormZOdeDorura::PublishResults()
{
    // New results reach the list at most ten times a second, and less often while laying out
    // a long list takes long: it is the dearest part of a frame, and rows need not arrive
    // faster than a person reads them. The walk keeps at least nine tenths of the time.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPublish_) return;
    results_->Publish();
    const auto spent = std::chrono::steady_clock::now() - now;
    nextPublish_ = now + std::max<std::chrono::steady_clock::duration>(
                             std::chrono::milliseconds(100), 10 * spent);
}

TFormZOdeDorura::~TFormZOdeDorura()
{
    qApp->removeEventFilter(this);
    // The drive field loses its focus while the widgets are destroyed after this: its
    // editingFinished then must not reach a window that is no longer one.
    disconnect(EditDisk, &QLineEdit::editingFinished, this, nullptr);
    ClearResults();
}

void TFormZOdeDorura::FormCreate()
{
    ShowPage(0);
}

bool TFormZOdeDorura::UpDownDiskChangingEx(qint16 newValue)
{
    if (newValue < TUpDown::kMin || newValue > TUpDown::kMax) return false;
    EditDisk->setText(QString(QChar(newValue)) + QLatin1Char(':'));
    return true;
}

void TFormZOdeDorura::ShowPage(int p)
{
    Notebook1->setCurrentIndex(p);
    SpdBtnTips->setText(p == 0 ? QStringLiteral("Tips") : QStringLiteral("List"));
}

void TFormZOdeDorura::ShowTipsPage(int n)
{
    tipsUrl_ = TipsPageUrl(helpFolder_, n);
    WebBrowser1->Navigate(tipsUrl_);
    Notebook1->setCurrentIndex(1);
}

void TFormZOdeDorura::ClearResults()
{
    if (hosts_) hosts_->Stop(); // its table belongs to the entries about to go
    results_->Clear();
    LabelSummary->clear(); // it told of the entries just freed
    LabelSummary->hide();
    ShowSelectedReason(); // no entry, no reason
}

void TFormZOdeDorura::SpdBtnTipsClick()
{
    ShowPage(1 - Notebook1->currentIndex());
}

void TFormZOdeDorura::SpdBtnHelpClick()
{
    OpenHelpFile();
}

void TFormZOdeDorura::OpenHelpFile()
{
    // By its bare name, so from the current folder, else the program's own (beside it or
    // installed): with the desktop's viewer when it has one, otherwise in Ferret's own help
    // window.
    QStringList paths{QDir::current().absoluteFilePath(QStringLiteral("Ferret.chm"))};
    for (const std::string& path : DataFileCandidates("Ferret.chm", ApplicationDir()))
        if (!paths.contains(ShowBytes(path))) paths.append(ShowBytes(path));
    ferret::OpenHelpFile(paths, this);
}

bool TFormZOdeDorura::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == ListBoxFiles->viewport()) {
        selectionShown_ = false;
        return false;
    }
    if (event->type() == QEvent::MouseMove && watched == ListBoxFiles->viewport()) {
        ListBoxFilesMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        return false;
    }
    if (watched == ListBoxFiles && ListKeyboard(event)) return true;
    if (watched == ListBoxURLs && UrlKeyboard(event)) return true;
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_F1 && key != Qt::Key_Escape) return false;
    // Once per key press: when it reaches the control with the focus (or the window itself
    // when none has it), whatever modifiers are held.
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : widget;
    if (!widget || widget != target || widget->window() != this) return false;
    if (key == Qt::Key_F1) {
        Guarded([this] { OpenHelpFile(); });
        return false; // F1 goes on to the focused control
    }
    // Escape during a walk, or while listed files are read, stops them, as Stop does.
    if (run_->state() != ScanRun::State::Running && reads_ == 0) return false;
    StopReads();
    run_->Stop();
    return true;
}

namespace {

// Whether `event` asks a list for its menu from the keyboard: the Menu key, or Shift+F10.
bool AsksForMenu(QEvent* event)
{
    if (event->type() == QEvent::ContextMenu)
        return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (event->type() != QEvent::KeyPress) return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    return press->key() == Qt::Key_F10 &&
           (press->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

} // namespace

bool TFormZOdeDorura::ListKeyboard(QEvent* event)
{
    if (AsksForMenu(event)) {
        PopupMenuFromKeyboard();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = press->modifiers() & ~Qt::KeypadModifier;
    // The path by its bytes, not the decoded text that the view would copy.
    if (press->matches(QKeySequence::Copy)) {
        CopyPathClick();
        return true;
    }
    // With nothing selected, the first arrow press selects the focused entry (the first one
    // when none has the focus) instead of moving past it: a list that takes the focus makes
    // its first entry the focused one without selecting it.
    if ((press->key() == Qt::Key_Down || press->key() == Qt::Key_Up) &&
        modifiers == Qt::NoModifier && results_->rowCount() > 0 &&
        !ListBoxFiles->selectionModel()->hasSelection()) {
        QModelIndex focused = ListBoxFiles->currentIndex();
        if (!focused.isValid()) focused = results_->index(0);
        ListBoxFiles->selectionModel()->setCurrentIndex(focused,
                                                        QItemSelectionModel::ClearAndSelect);
        ListBoxFiles->scrollTo(focused);
        return true;
    }
    return false;
}

bool TFormZOdeDorura::UrlKeyboard(QEvent* event)
{
    const auto popup = [this] {
        // Below the selected entry when it is in sight, else at the view's top-left corner.
        QPoint at(0, 0);
        const int row = SelectedUrl();
        const QRect entry =
            row >= 0 ? ListBoxURLs->visualItemRect(ListBoxURLs->item(row)) : QRect();
        if (entry.isValid() && ListBoxURLs->viewport()->rect().intersects(entry))
            at = QPoint(entry.left() + 8, entry.bottom());
        PopupMenuURLs->popup(ListBoxURLs->viewport()->mapToGlobal(at));
    };
    if (AsksForMenu(event)) {
        popup();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = press->modifiers() & ~Qt::KeypadModifier;
    if ((press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        Guarded([this] { OpenURLClick(); });
        return true;
    }
    // The address with its scheme, not the bare text that the view would copy.
    if (press->matches(QKeySequence::Copy)) {
        Guarded([this] { CopyURLClick(); });
        return true;
    }
    return false;
}

QString TFormZOdeDorura::DriveToolTip(const QString& driveText)
{
    const std::string text = TypedBytes(driveText);
    const std::optional<std::string> root = DriveRoot(text);
    const bool letter = text.size() == 2 && text[1] == ':';
    QString tip;
    if (!root)
        tip = letter ? driveText + QStringLiteral(" stands for no filesystem") : QString();
    else
        tip = letter ? driveText + QStringLiteral(" is ") + ShowBytes(*root) : ShowBytes(*root);
    return PlainToolTip(tip);
}

int TFormZOdeDorura::TipsPageNumber(const QTime& time)
{
    const double seconds = time.msecsSinceStartOfDay() / 1000.0;
    const auto rounded = static_cast<long long>(std::nearbyint(seconds)); // halves to even
    return static_cast<int>(rounded % 9) + 1;
}

int TFormZOdeDorura::StartTag() const
{
    return run_->state() == ScanRun::State::Running ? 1 : 0;
}

void TFormZOdeDorura::SetScanJobs(unsigned jobs)
{
    run_->SetJobs(jobs);
}

bool TFormZOdeDorura::Walking() const
{
    const ScanRun::State state = run_->state();
    return state == ScanRun::State::Running || state == ScanRun::State::Stopping;
}

void TFormZOdeDorura::closeEvent(QCloseEvent* event)
{
    // A walk under way stops at its next check point, and so does the read of a listed file;
    // the program then ends normally.
    KeepWindowMemory();
    StopReads();
    run_->Stop();
    if (hosts_) hosts_->close();
    QWidget::closeEvent(event);
}

void TFormZOdeDorura::UseOptions(TFormOptions& options)
{
    options_ = &options;
}

void TFormZOdeDorura::UseDesktop(DesktopOpener& desktop)
{
    desktop_ = &desktop;
}

void TFormZOdeDorura::UseHostsWindow(THostsWindow& hosts)
{
    hosts_ = &hosts;
    connect(&hosts, &THostsWindow::FileChosen, this,
            [this](const std::string& path) { SelectResultPath(path); });
}

void TFormZOdeDorura::SpdBtnStartClick()
{
    if (reads_ > 0) {
        // Stop while listed files are read: those reads end, and so does a walk under way.
        StopReads();
        run_->Stop();
        return;
    }
    if (asking_ || !options_) return; // no second run from inside the options dialog
    switch (run_->state()) {
    case ScanRun::State::Running:
        run_->Stop(); // the running invocation finishes once its walk has unwound
        return;
    case ScanRun::State::Idle:
        break;
    default:
        return; // an earlier walk still unwinding: no second run inside it
    }
    ShowTipsPage(TipsPageNumber(QTime::currentTime()));
    ClearResults();
    const DriveSpace space = DriveSpaceOf(UpDownDisk->Position() - 64);
    ScanRun::Request request;
    request.driveText = TypedBytes(EditDisk->text());
    request.usedBytes = std::max<std::int64_t>(0, space.size - space.free);
    request.substring = [self = QPointer<TFormZOdeDorura>(this)] {
        return self ? self->substring_ : std::string();
    };

    // The options dialog decides what the run reads: the group's accept rule, how deeply each
    // file is read and whether hidden files are. Cancel ends the run before it begins.
    QPointer<TFormZOdeDorura> self(this);
    TFormOptions& options = *options_;
    options.URLSubstring = EditURLmask->text();
    asking_ = true;
    const int answer = [&] {
        const auto asked = qScopeGuard([&] {
            if (self) asking_ = false;
        });
        return options.ShowModal();
    }();
    if (!self) return;
    if (answer == ModalDialog::kOk) {
        request.rule = options.ShownRule();
        request.reader = options.ShownReader();
        request.hidden = options.HiddenFiles();
        KeepWindowMemory(); // the folder and substring of a scan are worth keeping at once
        run_->Run(std::move(request));
        if (!self) return;
    } else {
        ProgressBar1->setValue(0);
        StaticText1->setText(QString());
    }
    ShowSelectedReason(); // an entry selected during the walk
}

namespace {

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

EntryColours TFormZOdeDorura::ResultColours(const QPalette& palette, bool unreadable, bool selected)
{
    // Red on white, the plainest pair of the four, has a contrast of 4: anything at 3 or more
    // reads.
    constexpr double kReadable = 3.0;
    static const QColor texts[2][2] = {
        {QColor(0, 0, 0), QColor(255, 255, 255)}, // readable: plain, selected
        {QColor(255, 0, 0), QColor(255, 255, 0)}, // unreadable: plain, selected
    };
    const QColor text = texts[unreadable][selected];
    const QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    if (Contrast(text, background) >= kReadable) return {background, text};
    // The desktop's background does not go with the entry's colour (black text on a dark
    // palette, say). A readable entry takes the desktop's own text colour for that background;
    // an unreadable one keeps its hue, made lighter on a dark background and darker on a light
    // one until it reads.
    if (!unreadable) {
        const QColor own = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (Contrast(own, background) >= kReadable) return {background, own};
    }
    const QColor towards =
        Contrast(Qt::white, background) >= Contrast(Qt::black, background) ? Qt::white : Qt::black;
    // Either end reads on any background (contrast 4.5 at least with one of them).
    QColor mixed = towards;
    for (int step = 1; step < 16; ++step) {
        const double t = step / 16.0;
        const QColor c = QColor::fromRgbF(
            static_cast<float>(text.redF() + (towards.redF() - text.redF()) * t),
            static_cast<float>(text.greenF() + (towards.greenF() - text.greenF()) * t),
            static_cast<float>(text.blueF() + (towards.blueF() - text.blueF()) * t));
        if (Contrast(c, background) >= kReadable) {
            mixed = c;
            break;
        }
    }
    return {background, mixed};
}

void TFormZOdeDorura::ListBoxFilesDrawItem(QPainter* p, int index, const QRect& rect,
                                           bool selected) const
{
    const bool unreadable = results_->Record(index).Flags & TFileExtInfo::kUnreadable;
    const EntryColours colours = ResultColours(ListBoxFiles->palette(), unreadable, selected);
    p->fillRect(rect, colours.background);
    p->save();
    p->setPen(colours.text);
    p->setFont(ListBoxFiles->font());
    // At the rectangle's very corner: no margin, no ellipsis; a long path runs out at the edge.
    p->drawText(QPoint(rect.left(), rect.top() + QFontMetrics(p->font()).ascent()),
                ShowBytes(results_->Text(index)));
    p->restore();
}

int TFormZOdeDorura::SelectedResult() const
{
    const QModelIndexList selected = ListBoxFiles->selectionModel()->selectedRows();
    const int index = selected.isEmpty() ? -1 : selected.constFirst().row();
    return index < results_->Count() ? index : -1;
}

void TFormZOdeDorura::ListBoxFilesClick()
{
    ListBoxURLs->clear();
    shownUrls_.clear();
    ShowSelectedReason();
    if (urlReading_) {
        // The view's read under way, further down this thread's stack, ends at its next check
        // and then reads the entry selected now: reads never pile up on the stack.
        urlSuperseded_ = true;
        return;
    }
    int row = SelectedResult();
    if (row < 0) return;
    // The file is read again, by its exact bytes, with the substring as it stands now; a large
    // one takes a while, and the pointer says so while the window goes on answering.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const QPointer<TFormZOdeDorura> self(this);
    struct Restore
    {
        const QPointer<TFormZOdeDorura>& form;
        ~Restore()
        {
            QGuiApplication::restoreOverrideCursor();
            if (form) form->urlReading_ = false;
        }
    } restore{self};
    FileReads reads(this);
    urlReading_ = true;
    const std::function<bool()> keepReading = ReadCheck(&urlSuperseded_);
    for (;;) {
        urlSuperseded_ = false;
        std::optional<std::vector<SchemedUrl>> urls =
            FileSchemedUrls(results_->Text(row), keepReading);
        if (!self) return;
        // A read that was ended shows nothing of what it had found: the view stays empty, as
        // for a file that cannot be read. The schemes stay beside the texts for the acts.
        if (urls && !urlSuperseded_) {
            for (const SchemedUrl& url : *urls) ListBoxURLs->addItem(ShowBytes(url.text));
            shownUrls_ = std::move(*urls);
        }
        if (!urlSuperseded_ || reads.Stopped()) return;
        row = SelectedResult(); // the entry selected meanwhile, whose call cleared the view
        if (row < 0) return;
    }
}

void TFormZOdeDorura::ShowSelectedReason()
{
    // The status line belongs to the scan while one runs.
    if (asking_ || run_->state() != ScanRun::State::Idle) return;
    const QModelIndexList selected = ListBoxFiles->selectionModel()->selectedRows();
    const int index = selected.isEmpty() ? -1 : selected.constFirst().row();
    StaticText1->setText(index >= 0 && index < results_->Count()
                             ? UnreadableReason(results_->Record(index))
                             : QString());
}

void TFormZOdeDorura::PopupMenuFromKeyboard()
{
    // Below the focused entry when it is in sight, else at the list's top-left corner.
    QPoint at(0, 0);
    const QRect entry = ListBoxFiles->visualRect(ListBoxFiles->currentIndex());
    if (entry.isValid() && ListBoxFiles->viewport()->rect().intersects(entry))
        at = QPoint(entry.left() + 8, entry.bottom());
    PopupMenu1->popup(ListBoxFiles->viewport()->mapToGlobal(at));
}

void TFormZOdeDorura::ListBoxFilesMouseMove(const QPoint& at)
{
    const QModelIndex index = ListBoxFiles->indexAt(at);
    LabelFileName->setText(index.isValid() ? ShowBytes(results_->Text(index.row())) : QString());
    PlaceSummary();
}

std::optional<std::vector<std::string>>
TFormZOdeDorura::FileUrls(const std::string& path, const std::function<bool()>& keepReading)
{
    const std::string substring = TypedBytes(EditURLmask->text());
    bool ended = false;
    const std::function<bool()> check = [&] {
        if (keepReading()) return true;
        ended = true;
        return false;
    };
    // The window may be gone once the read returns: nothing of it is used after.
    std::vector<std::string> urls = run_->Reader().List(path, substring, fs_, check);
    if (ended) return std::nullopt;
    return urls;
}

std::optional<std::vector<SchemedUrl>>
TFormZOdeDorura::FileSchemedUrls(const std::string& path, const std::function<bool()>& keepReading)
{
    const std::string substring = TypedBytes(EditURLmask->text());
    bool ended = false;
    const std::function<bool()> check = [&] {
        if (keepReading()) return true;
        ended = true;
        return false;
    };
    // The window may be gone once the read returns: nothing of it is used after.
    std::vector<SchemedUrl> urls = run_->Reader().ListWithSchemes(path, substring, fs_, check);
    if (ended) return std::nullopt;
    return urls;
}

std::function<bool()> TFormZOdeDorura::ReadCheck(const bool* superseded)
{
    return [self = QPointer<TFormZOdeDorura>(this), superseded,
            lastPump = std::chrono::steady_clock::time_point{}]() mutable {
        const auto goOn = [&] { return self && !self->stopReads_ && !(superseded && *superseded); };
        if (!goOn()) return false;
        // As the walk does: input is handled within about a millisecond, and a read of many
        // small pieces does not spend more time asking for messages than reading.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPump >= std::chrono::milliseconds(1)) {
            QCoreApplication::processEvents();
            lastPump = std::chrono::steady_clock::now();
        }
        return goOn();
    };
}

void TFormZOdeDorura::StopReads()
{
    if (reads_ > 0) stopReads_ = true;
}

std::vector<std::string> TFormZOdeDorura::ResultPaths() const
{
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(results_->Count()));
    for (int i = 0; i < results_->Count(); ++i) paths.push_back(results_->Text(i));
    return paths;
}

void TFormZOdeDorura::SaveTextClick()
{
    const std::optional<QString> file = SaveDialog1.Execute(
        this, QStringLiteral("Text files (*.txt)|*.txt"), QStringLiteral("txt"));
    if (!file) return;
    SaveTextExport(TypedBytes(*file), ResultPaths(), fs_);
}

void TFormZOdeDorura::SaveHtmlClick()
{
    const std::optional<QString> file = SaveDialog1.Execute(
        this, QStringLiteral("Text files (*.htm)|*.html"), QStringLiteral("htm"));
    if (!file) return;
    // Every listed file is read again, with the substring as it stands for each, the window
    // answering meanwhile. Stop ends the export, and then nothing is written.
    FileReads reads(this);
    const std::function<bool()> keepReading = ReadCheck(nullptr);
    SaveHtmlExport(
        TypedBytes(*file), ResultPaths(),
        [this, &keepReading](const std::string& path) {
            return FileSchemedUrls(path, keepReading).value_or(std::vector<SchemedUrl>());
        },
        keepReading, fs_);
}

void TFormZOdeDorura::SaveCsvClick()
{
    const std::optional<QString> file =
        SaveDialog1.Execute(this, QStringLiteral("CSV files (*.csv)|*.csv"), QStringLiteral("csv"));
    if (!file) return;
    // As the HTML export: every listed file read again, the window answering meanwhile, and
    // Stop ends the export without writing anything.
    FileReads reads(this);
    const std::function<bool()> keepReading = ReadCheck(nullptr);
    const std::string substring = TypedBytes(EditURLmask->text());
    const FileReader reader = run_->Reader();
    FileAccess& fs = fs_;
    SaveCsvExport(
        TypedBytes(*file), ResultPaths(),
        [&](const std::string& path,
            const std::function<void(const UrlOccurrence&)>& onOccurrence) {
            bool ended = false;
            const KeepReading check = [&] {
                if (keepReading()) return true;
                ended = true;
                return false;
            };
            // The window may be gone once the read returns: only locals are used.
            const VisitResult result = reader.Visit(path, substring, onOccurrence, fs, check);
            return !ended && !result.interrupted;
        },
        keepReading, fs);
}

void TFormZOdeDorura::HostsClick()
{
    if (!hosts_) return;
    hosts_->Open(ResultPaths(), run_->Reader(), TypedBytes(EditURLmask->text()), fs_);
}

void TFormZOdeDorura::SelectResultPath(const std::string& path)
{
    for (int row = 0; row < results_->Count(); ++row) {
        if (results_->Text(row) != path) continue;
        const QModelIndex index = results_->index(row);
        ListBoxFiles->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        ListBoxFiles->scrollTo(index);
        raise();
        activateWindow();
        ListBoxFiles->setFocus();
        return;
    }
}

// ---- the drive field's folder, the window's memory and the run's summary ----

namespace {

// The width of the top bar's fixed layout, the Help button's right margin included.
constexpr int kTopLayoutWidth = 624;

// The drive letter that `text` names as the spin control writes it ("D:"), else 0.
int SpinLetter(const std::string& text)
{
    return text.size() == 2 && text[1] == ':' && text[0] >= TUpDown::kMin &&
                   text[0] <= TUpDown::kMax
               ? text[0]
               : 0;
}

} // namespace

int TFormZOdeDorura::DriveFieldShortfall() const
{
    // The text's width plus what a line edit spends around it: the frame, the margins of its
    // text and a little room for the cursor.
    const int frame =
        EditDisk->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, EditDisk);
    const QMargins margins = EditDisk->textMargins();
    const int needed = EditDisk->fontMetrics().horizontalAdvance(EditDisk->text()) + 2 * frame + 4 +
                       margins.left() + margins.right() + 1;
    return std::max(0, needed - 21);
}

void TFormZOdeDorura::FitDriveField()
{
    if (driveFollowers_.empty()) return; // the top bar is still being made
    const int room = std::max(0, TopPanel->width() - kTopLayoutWidth);
    const int growth = std::min(DriveFieldShortfall(), room);
    EditDisk->resize(21 + growth, EditDisk->height());
    for (const auto& [widget, x] : driveFollowers_) widget->move(x + growth, widget->y());
}

void TFormZOdeDorura::SpdBtnBrowseClick()
{
    // A typed folder opens the dialog where it is; a drive letter at the home folder, since
    // the root of a whole filesystem is seldom what one looks for.
    const std::string text = TypedBytes(EditDisk->text());
    QString start;
    if (!SpinLetter(text))
        if (const std::optional<std::string> root = DriveRoot(text))
            if (QFileInfo(ShowBytes(*root)).isDir()) start = ShowBytes(*root);
    const std::optional<QString> folder =
        ChooseFolder(this, QStringLiteral("Choose a folder to scan"), start);
    if (!folder) return;
    EditDisk->setText(*folder);
    EditDisk->setCursorPosition(0);
    WidenForDriveText();
}

void TFormZOdeDorura::WidenForDriveText()
{
    // The window widens for the folder where the screen has room; while it is being typed the
    // field only takes the room there is.
    const int shortfall = DriveFieldShortfall() - std::max(0, TopPanel->width() - kTopLayoutWidth);
    if (shortfall <= 0 || !isVisible() ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QScreen* shown = screen();
    if (!shown) return;
    const QRect available = shown->availableGeometry();
    const int frame = frameGeometry().width() - width();
    const int wider = std::min(width() + shortfall, available.width() - frame);
    if (wider <= width()) return;
    resize(wider, height());
    // Still whole on the screen: moved left when the wider frame passes its right edge.
    const int over = frameGeometry().right() - available.right();
    if (over > 0) move(std::max(available.left(), x() - over), y());
}

void TFormZOdeDorura::RememberIn(const SettingsFile& settings)
{
    settings_ = settings;
    const WindowMemory memory = WindowMemory::Read(settings);
    if (memory.drive) {
        EditDisk->setText(ShowBytes(*memory.drive));
        // A letter as the spin control writes it puts the spin control there too, as if it
        // had been moved to it.
        if (const int letter = SpinLetter(*memory.drive)) UpDownDisk->SetPosition(letter);
    }
    if (memory.substring) EditURLmask->setText(ShowBytes(*memory.substring));
    // A place is taken only when the window's title bar would be on a screen now (a screen
    // since unplugged leaves the window centred), and a size only as large as that screen.
    const QScreen* target = nullptr;
    if (memory.place) target = QGuiApplication::screenAt(*memory.place + QPoint(40, 10));
    const QScreen* sizing = target ? target : QGuiApplication::primaryScreen();
    if (memory.size) {
        QSize size = *memory.size;
        if (sizing) size = size.boundedTo(sizing->availableGeometry().size());
        resize(size);
    }
    if (target) {
        move(*memory.place);
        placeRemembered_ = true;
    }
    if (memory.listWidth) {
        const int rest = std::max(1, width() - Splitter1->handleWidth() - *memory.listWidth);
        Splitter1->setSizes({*memory.listWidth, rest});
    }
    if (memory.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TFormZOdeDorura::KeepWindowMemory()
{
    if (!settings_) return;
    WindowMemory memory;
    memory.drive = TypedBytes(EditDisk->text());
    memory.substring = substring_;
    // The place and size of a window that was never shown mean nothing.
    if (isVisible()) {
        const bool normal =
            !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
        const QRect inner = normal ? geometry() : normalGeometry();
        if (inner.isValid()) {
            // A frame's corner: the inner rectangle less the frame's left and top edges.
            memory.place = inner.topLeft() - (geometry().topLeft() - pos());
            memory.size = inner.size();
        }
        memory.maximized = windowState() & Qt::WindowMaximized;
        memory.listWidth = ListBoxFiles->width();
    }
    memory.Write(*settings_); // a file it may not write keeps what it holds, without a word
}

QString TFormZOdeDorura::RunSummary(int listed, int unreadable, std::chrono::milliseconds took,
                                    bool stopped)
{
    const long long ms = std::max<long long>(0, took.count());
    QString time;
    if (ms < 10'000)
        time = QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 1);
    else if (ms < 60'000)
        time = QStringLiteral("%1 s").arg(ms / 1000);
    else if (ms < 3'600'000)
        time = QStringLiteral("%1 min %2 s")
                   .arg(ms / 60'000)
                   .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
    else
        time = QStringLiteral("%1 h %2 min")
                   .arg(ms / 3'600'000)
                   .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'));
    const QString files = QStringLiteral("%1 %2 (%3 unreadable)")
                              .arg(listed)
                              .arg(listed == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                              .arg(unreadable);
    return stopped ? QStringLiteral("Stopped after %1: listed %2").arg(time, files)
                   : QStringLiteral("Listed %1 in %2").arg(files, time);
}

void TFormZOdeDorura::PlaceSummary()
{
    const QString text = LabelSummary->text();
    const QFontMetrics metrics = LabelSummary->fontMetrics();
    const int width = metrics.horizontalAdvance(text);
    const int right = BottomPanel->contentsRect().right() - 4;
    const QRect line = LabelFileName->geometry();
    LabelSummary->setGeometry(right - width + 1, line.top(), width, line.height());
    // The path under the pointer comes first: the summary steps aside while it would cover it.
    const int pathEnd = line.left() + metrics.horizontalAdvance(LabelFileName->text());
    LabelSummary->setVisible(!text.isEmpty() && pathEnd + 16 <= right - width);
}

void TFormZOdeDorura::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitDriveField();
    PlaceSummary();
}

int TFormZOdeDorura::SelectedUrl() const
{
    const QList<QListWidgetItem*> selected = ListBoxURLs->selectedItems();
    const int row = selected.isEmpty() ? -1 : ListBoxURLs->row(selected.constFirst());
    return row >= 0 && static_cast<std::size_t>(row) < shownUrls_.size() ? row : -1;
}

void TFormZOdeDorura::OpenURLClick()
{
    const int row = SelectedUrl();
    if (row < 0) return;
    const SchemedUrl& url = shownUrls_[static_cast<std::size_t>(row)];
    const std::string address = AddressOf(url);
    // A scheme other than the web's may start any program the desktop has registered for it,
    // or run a script: the user sees the whole address first and decides.
    if (!url.scheme.empty() && !IsWebScheme(url.scheme)) {
        const std::string scheme = url.scheme; // the view may change while the box is up
        const QPointer<TFormZOdeDorura> self(this);
        if (!ConfirmOpen(this, ShowBytes(scheme), ShowBytes(address)) || !self) return;
    }
    desktop_->OpenUrl(AddressUrl(address));
}

void TFormZOdeDorura::CopyURLClick()
{
    const int row = SelectedUrl();
    if (row >= 0) CopyBytes(AddressOf(shownUrls_[static_cast<std::size_t>(row)]));
}

void TFormZOdeDorura::CopyAllURLsClick()
{
    if (shownUrls_.empty()) return;
    std::string all;
    for (const SchemedUrl& url : shownUrls_) all += AddressOf(url) + '\n';
    all.pop_back();
    CopyBytes(all);
}

void TFormZOdeDorura::OpenFileClick()
{
    const int row = SelectedResult();
    if (row >= 0) desktop_->OpenFile(results_->Text(row));
}

void TFormZOdeDorura::ShowInFolderClick()
{
    const int row = SelectedResult();
    if (row >= 0) desktop_->ShowInFolder(results_->Text(row));
}

void TFormZOdeDorura::CopyPathClick()
{
    const int row = SelectedResult();
    if (row >= 0) CopyBytes(results_->Text(row));
}

} // namespace ferret
