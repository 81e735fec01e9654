#include "forms/MainFerret.h"

#include "base/AppPaths.h"
#include "base/DisplayText.h"
#include "base/FileAccess.h"
#include "forms/Forms.h"
#include "forms/Options.h"
#include "forms/ScanRun.h"
#include "scan/Drives.h"
#include "scan/Export.h"
#include "scan/FileReader.h"
#include "widgets/ChmBrowser.h"
#include "widgets/Controls.h"
#include "widgets/ErrorReport.h"
#include "widgets/Glyphs.h"
#include "widgets/HelpWindow.h"
#include "widgets/RecordList.h"
#include "widgets/UpDown.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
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
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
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
        form_->ListBoxFilesDrawItem(p, index.row(), option.rect,
                                    option.state & QStyle::State_Selected);
        if (option.state & QStyle::State_HasFocus) {
            // The focus rectangle, drawn by the toolkit after the handler.
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = option.palette.color(
                option.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Base);
            option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p,
                                                  option.widget);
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

// ---- the window ----

TFormZOdeDorura::TFormZOdeDorura(FileAccess& fs, QWidget* parent)
    : QWidget(parent), SaveDialog1(QStringLiteral("Save list of files found")), fs_(fs),
      helpFolder_(HelpFolder())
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

    run_ = new ScanRun({SpdBtnStart, ProgressBar1, StaticText1, Notebook1, results_}, fs, this);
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
    connect(EditDisk, &QLineEdit::textChanged, this,
            [this](const QString& text) { EditDisk->setToolTip(DriveToolTip(text)); });
    UpDownDisk = new TUpDown(TopPanel);
    UpDownDisk->setObjectName(QStringLiteral("UpDownDisk"));
    UpDownDisk->setGeometry(61, 4, 16, 21);
    UpDownDisk->OnChangingEx = [this](qint16 v) { return UpDownDiskChangingEx(v); };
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
    connect(ListBoxFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(ListBoxFiles->viewport()->mapToGlobal(at));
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

TFormZOdeDorura::~TFormZOdeDorura()
{
    qApp->removeEventFilter(this);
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
    results_->Clear();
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
    // Escape during a walk stops it, as Stop does.
    if (run_->state() != ScanRun::State::Running) return false;
    run_->Stop();
    return true;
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
    // A walk under way stops at its next check point; the program then ends normally.
    run_->Stop();
    QWidget::closeEvent(event);
}

void TFormZOdeDorura::SpdBtnStartClick()
{
    switch (run_->state()) {
    case ScanRun::State::Running:
        run_->Stop(); // the running invocation finishes once its walk has unwound
        return;
    case ScanRun::State::Idle:
        break;
    default:
        return; // asking, or an earlier walk still unwinding: no second run inside it
    }
    ShowTipsPage(TipsPageNumber(QTime::currentTime()));
    ClearResults();
    const DriveSpace space = DriveSpaceOf(UpDownDisk->Position() - 64);
    run_->Run(*FormOptions, TypedBytes(EditDisk->text()),
              std::max<std::int64_t>(0, space.size - space.free), EditURLmask->text(),
              [self = QPointer<TFormZOdeDorura>(this)] {
                  return self ? self->substring_ : std::string();
              });
}

void TFormZOdeDorura::ListBoxFilesDrawItem(QPainter* p, int index, const QRect& rect,
                                           bool selected) const
{
    const QPalette& palette = ListBoxFiles->palette();
    p->fillRect(rect, selected ? palette.highlight() : palette.base());
    const bool unreadable = results_->Record(index).Flags & TFileExtInfo::kUnreadable;
    static const QColor colours[2][2] = {
        {QColor(0, 0, 0), QColor(255, 255, 255)}, // readable: plain, selected
        {QColor(255, 0, 0), QColor(255, 255, 0)}, // unreadable: plain, selected
    };
    p->save();
    p->setPen(colours[unreadable][selected]);
    p->setFont(ListBoxFiles->font());
    // At the rectangle's very corner: no margin, no ellipsis; a long path runs out at the edge.
    p->drawText(QPoint(rect.left(), rect.top() + QFontMetrics(p->font()).ascent()),
                ShowBytes(results_->Text(index)));
    p->restore();
}

void TFormZOdeDorura::ListBoxFilesClick()
{
    const QModelIndexList selected = ListBoxFiles->selectionModel()->selectedRows();
    const int index = selected.isEmpty() ? -1 : selected.constFirst().row();
    ListBoxURLs->clear();
    if (index < 0 || index >= results_->Count()) return;
    // The file is read again, by its exact bytes, with the substring as it stands now; a large
    // one takes a while, and the pointer says so.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor
    {
        ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    for (const std::string& url : FileUrls(results_->Text(index)))
        ListBoxURLs->addItem(ShowBytes(url));
}

void TFormZOdeDorura::ListBoxFilesMouseMove(const QPoint& at)
{
    const QModelIndex index = ListBoxFiles->indexAt(at);
    LabelFileName->setText(index.isValid() ? ShowBytes(results_->Text(index.row())) : QString());
}

std::vector<std::string> TFormZOdeDorura::FileUrls(const std::string& path) const
{
    const std::string substring = TypedBytes(EditURLmask->text());
    return run_->Reader().List(path, substring, fs_);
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
    // Every listed file is read again, with the substring as it stands for each.
    SaveHtmlExport(
        TypedBytes(*file), ResultPaths(),
        [this](const std::string& path) { return FileUrls(path); }, fs_);
}

} // namespace ferret
