#include "app/MainFerret.h"

#include "app/ChmBrowser.h"
#include "app/ErrorReport.h"
#include "app/Forms.h"
#include "app/Glyphs.h"
#include "groups/Options.h"
#include "scan/Drives.h"
#include "scan/FileAccess.h"
#include "scan/Walk.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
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
#include <QPainter>
#include <QProgressBar>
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

// ---- the spin control ----

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    // The arrows leave a pixel all round, where the focus mark is drawn.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    for (int delta : {+1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setAutoRepeat(true);
        arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        arrow->setObjectName(delta > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        layout->addWidget(arrow);
        connect(arrow, &QToolButton::clicked, this,
                [this, delta] { Guarded([&] { Step(delta); }); });
    }
}

void TUpDown::Step(int delta)
{
    const auto proposed = static_cast<qint16>(position_ + delta);
    if (!OnChangingEx || OnChangingEx(proposed)) position_ = proposed;
}

void TUpDown::paintEvent(QPaintEvent*)
{
    if (!hasFocus()) return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::Highlight));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TUpDown::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TUpDown::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TUpDown::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        Step(+1);
    else if (event->key() == Qt::Key_Down)
        Step(-1);
    else
        QWidget::keyPressEvent(event);
}

namespace {

QString ShowPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Files that could not be read are drawn in red.
class ResultDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(Qt::UserRole).toInt() & TFileExtInfo::kUnreadable) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->palette.setColor(QPalette::HighlightedText, QColor(255, 200, 200));
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
    }
};

QFrame* Panel(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(shape);
    f->setFrameShadow(shadow);
    return f;
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A label for text from the disk or the user: never read as rich text.
QLabel* PlainLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* FixedLabel(QWidget* parent, const char* text, const QRect& geometry)
{
    auto* l = new QLabel(QLatin1String(text), parent);
    l->setGeometry(geometry);
    return l;
}

} // namespace

// ---- the window ----

TFormZOdeDorura::TFormZOdeDorura(QWidget* parent)
    : QWidget(parent), helpFolder_(QFile::decodeName(QByteArray::fromStdString(ApplicationDir())))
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

    TopPanel = Panel(this, "TopPanel", QFrame::Panel, QFrame::Raised);
    TopPanel->setFixedHeight(29);
    Label1 = FixedLabel(TopPanel, "Drive", QRect(4, 8, 37, 13));
    Label1->setObjectName(QStringLiteral("Label1"));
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
    Label2 = FixedLabel(TopPanel, "Find files which contains URLs with substring",
                        QRect(96, 8, 225, 13));
    Label2->setObjectName(QStringLiteral("Label2"));
    EditURLmask = new QLineEdit(TopPanel);
    EditURLmask->setObjectName(QStringLiteral("EditURLmask"));
    EditURLmask->setGeometry(320, 4, 121, 21);
    EditURLmask->setToolTip(QStringLiteral("Don't use wildcards here"));
    connect(EditURLmask, &QLineEdit::textChanged, this,
            [this](const QString& text) { substring_ = text.toLocal8Bit().toStdString(); });
    SpdBtnStart = SpeedButton(TopPanel, "SpdBtnStart", QRect(448, 4, 69, 21));
    SpdBtnStart->setText(QStringLiteral("Start"));
    SpdBtnTips = SpeedButton(TopPanel, "SpdBtnTips", QRect(524, 4, 69, 21));
    SpdBtnHelp = SpeedButton(TopPanel, "SpdBtnHelp", QRect(596, 4, 23, 21));
    SpdBtnHelp->setIcon(Glyph(GlyphKind::Help));
    SpdBtnHelp->setIconSize(QSize(16, 16));
    layout->addWidget(TopPanel);

    MiddlePanel = Panel(this, "MiddlePanel", QFrame::NoFrame, QFrame::Plain);
    auto* middle = new QHBoxLayout(MiddlePanel);
    middle->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, MiddlePanel);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    Results = new TRecordList(this);
    ListBoxFiles = new QListView(Splitter1);
    ListBoxFiles->setObjectName(QStringLiteral("ListBoxFiles"));
    ListBoxFiles->setModel(Results);
    ListBoxFiles->setUniformItemSizes(true);
    ListBoxFiles->setItemDelegate(new ResultDelegate(ListBoxFiles));
    ListBoxFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBoxFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    Notebook1 = new QStackedWidget(Splitter1);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    ListBoxURLs = new QListWidget;
    ListBoxURLs->setObjectName(QStringLiteral("ListBoxURLs"));
    ListBoxURLs->setUniformItemSizes(true);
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
    layout->addWidget(MiddlePanel, 1);

    BottomPanel = Panel(this, "BottomPanel", QFrame::Panel, QFrame::Sunken);
    BottomPanel->setFixedHeight(43);
    auto* bottom = new QVBoxLayout(BottomPanel);
    bottom->setContentsMargins(3, 3, 1, 1);
    bottom->setSpacing(0);
    LabelFileName = PlainLabel(BottomPanel);
    LabelFileName->setObjectName(QStringLiteral("LabelFileName"));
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
    StaticText1 = PlainLabel(PanelStatus);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setFrameShape(QFrame::Panel);
    StaticText1->setFrameShadow(QFrame::Sunken);
    StaticText1->setMinimumWidth(1);
    StaticText1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    StaticText1->setFixedHeight(18);
    status->addWidget(ProgressBar1);
    status->addWidget(StaticText1, 1);
    bottom->addWidget(PanelStatus);
    layout->addWidget(BottomPanel);

    PopupMenu1 = new QMenu(this);

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    SaveText = PopupMenu1->addAction(QStringLiteral("Save as single list (plain text)"));
    SaveText->setObjectName(QStringLiteral("SaveText"));
    SaveHtml = PopupMenu1->addAction(QStringLiteral("Save as list of links (html)"));
    SaveHtml->setObjectName(QStringLiteral("SaveHtml"));
    connect(ListBoxFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(ListBoxFiles->viewport()->mapToGlobal(at));
    });

    setTabOrder(EditDisk, UpDownDisk);
    setTabOrder(UpDownDisk, EditURLmask);
    setTabOrder(EditURLmask, ListBoxFiles);

    // Outer 632 x 526 at 96 dots per inch: the client area is 624 x 499. No minimum height: the
    // window may be made as short as the platform allows.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    resize(624, 499);
    setMinimumWidth(624);

    paintTimer_ = new QTimer(this);
    paintTimer_->setInterval(16);
    connect(paintTimer_, &QTimer::timeout, this, [this] { PaintProgress(); });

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
    qApp->installEventFilter(this); // key preview: F1 anywhere in this window

    FormCreate();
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
    Results->Clear();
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
    // By its bare name, so from the current folder, with the desktop's viewer; no message.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("Ferret.chm"))));
}

bool TFormZOdeDorura::eventFilter(QObject* watched, QEvent* event)
{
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
    if (startTag_ != 1) return false;
    startTag_ = 0;
    return true;
}

QString TFormZOdeDorura::DriveToolTip(const QString& driveText)
{
    const std::string text = driveText.toLocal8Bit().toStdString();
    const std::optional<std::string> root = DriveRoot(text);
    const bool letter = text.size() == 2 && text[1] == ':';
    QString tip;
    if (!root)
        tip = letter ? driveText + QStringLiteral(" stands for no filesystem") : QString();
    else
        tip = letter ? driveText + QStringLiteral(" is ") + ShowPath(*root) : ShowPath(*root);
    // A tooltip that looks like markup would be drawn as rich text: escape it.
    return tip.isEmpty()
               ? tip
               : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped());
}

int TFormZOdeDorura::TipsPageNumber(const QTime& time)
{
    const double seconds = time.msecsSinceStartOfDay() / 1000.0;
    const auto rounded = static_cast<long long>(std::nearbyint(seconds)); // halves to even
    return static_cast<int>(rounded % 9) + 1;
}

int TFormZOdeDorura::ProgressShift(std::int64_t usedBytes)
{
    int shift = 8;
    while (usedBytes > 0 && (usedBytes >> shift) > INT_MAX) ++shift;
    return shift;
}

void TFormZOdeDorura::PaintProgress()
{
    // New results reach the list at most ten times a second, and less often while laying out
    // a long list takes long: it is the dearest part of a frame, and rows need not arrive
    // faster than a person reads them. The walk keeps at least nine tenths of the time.
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextPublish_) {
        Results->Publish();
        const auto spent = std::chrono::steady_clock::now() - now;
        nextPublish_ = now + std::max<std::chrono::steady_clock::duration>(
                                 std::chrono::milliseconds(100), 10 * spent);
    }
    if (!progressDirty_) return;
    progressDirty_ = false;
    StaticText1->setText(ShowPath(statusPath_));
    ProgressBar1->setValue(progressValue_);
}

void TFormZOdeDorura::closeEvent(QCloseEvent* event)
{
    // A walk under way stops at its next check point; the program then ends normally.
    startTag_ = 0;
    QWidget::closeEvent(event);
}

// The walk as the window runs it: status and progress for every file, the message pump after
// each, the options dialog's accept test, and the results list.
class GuiWalkSink : public WalkSink
{
public:
    explicit GuiWalkSink(TFormZOdeDorura* form) : form_(form) {}

    bool Running() override { return form_ && form_->startTag_ == 1; }
    void FileVisited(const std::string& path, std::int64_t totalBytes) override
    {
        if (!form_) return;
        // Kept for the next frame; the widgets are repainted at the display's pace.
        form_->statusPath_ = path;
        form_->progressValue_ = static_cast<int>(std::min<std::int64_t>(
            totalBytes >> form_->progressShift_, form_->ProgressBar1->maximum()));
        form_->progressDirty_ = true;
        // The queue is pumped after a file whenever a millisecond has passed since the last
        // pump: input is handled within about a millisecond, and a walk through many small
        // files does not spend more time asking for messages than reading them.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPump_ >= std::chrono::milliseconds(1)) {
            QCoreApplication::processEvents();
            lastPump_ = std::chrono::steady_clock::now();
        }
    }
    bool IsFileAccepted(const std::string& path) override
    {
        return form_ && FormOptions && FormOptions->IsFileAccepted(path);
    }
    // The text of EditURLmask as it stands now: kept up to date on every edit, so an edit made
    // during the walk applies from the next accepted file on.
    std::string Substring() override { return form_ ? form_->substring_ : std::string(); }
    void FileListed(const std::string& path, bool unreadable) override
    {
        if (!form_) return;
        auto record = std::make_unique<TFileExtInfo>();
        if (unreadable) record->Flags |= TFileExtInfo::kUnreadable;
        form_->Results->Append(path, std::move(record));
    }

private:
    QPointer<TFormZOdeDorura> form_; // null once the window is gone: nothing is touched then
    std::chrono::steady_clock::time_point lastPump_{};
};

void TFormZOdeDorura::SpdBtnStartClick()
{
    if (startTag_ != 0) {
        startTag_ = 0; // Stop: the running invocation finishes once its walk has unwound
        return;
    }
    if (walking_) return; // an earlier walk is still unwinding: no second walk inside it

    ShowTipsPage(TipsPageNumber(QTime::currentTime()));
    ClearResults();
    const std::string driveText = EditDisk->text().toLocal8Bit().toStdString();
    const int driveNumber = UpDownDisk->Position() - 64;
    ProgressBar1->setValue(0);
    const DriveSpace space = DriveSpaceOf(driveNumber);
    const std::int64_t used = std::max<std::int64_t>(0, space.size - space.free);
    progressShift_ = ProgressShift(used);
    // Never a range of 0, which Qt draws as a busy bar animated for ever. A drive of unknown or
    // no used space keeps an empty bar: no shift leaves anything of the byte total.
    const int maximum = static_cast<int>(used >> progressShift_);
    if (maximum == 0) progressShift_ = 63;
    ProgressBar1->setMaximum(std::max(1, maximum));

    QPointer<TFormZOdeDorura> self(this);
    FormOptions->URLSubstring = EditURLmask->text();
    // Whatever way this handler is left, an error included, the window goes back to idle.
    struct BackToIdle
    {
        TFormZOdeDorura* form;
        QPointer<TFormZOdeDorura> alive;
        bool walked = false;
        ~BackToIdle()
        {
            if (!alive) return;
            if (walked) {
                form->paintTimer_->stop();
                form->Results->SetDeferred(false);
                form->walking_ = false;
                form->SpdBtnStart->setText(QStringLiteral("Start"));
                form->Notebook1->setCurrentIndex(0);
            }
            form->startTag_ = 0;
            form->progressDirty_ = false;
            form->ProgressBar1->setValue(0);
            form->StaticText1->setText(QString());
        }
    } idle{this, self};
    if (FormOptions->ShowModal() == 1 && self) {
        SpdBtnStart->setText(QStringLiteral("Stop"));
        startTag_ = 1;
        walking_ = true;
        idle.walked = true;
        paintTimer_->start();
        Results->SetDeferred(true);
        GuiWalkSink sink(this);
        if (const std::optional<std::string> root = DriveRoot(driveText))
            ScanDirectory(*root, sink);
    }
}

} // namespace ferret
