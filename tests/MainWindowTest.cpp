// Tests of the windows under the offscreen platform. Modal dialogs are answered through their
// next-answer hooks, error reports through the report hook.
#include "base/FileAccess.h"
#include "forms/Forms.h"
#include "forms/GroupNameEditor.h"
#include "forms/GroupNamesDialog.h"
#include "forms/MainFerret.h"
#include "forms/MaskEditor.h"
#include "forms/Options.h"
#include "forms/ScanRun.h"
#include "scan/Drives.h"
#include "scan/UrlScan.h"
#include "tests/FailingFs.h"
#include "tests/FormsTest.h"
#include "tests/TestUtil.h"
#include "widgets/ChmBrowser.h"
#include "widgets/ErrorReport.h"
#include "widgets/HelpWindow.h"
#include "widgets/RecordList.h"
#include "widgets/SaveDialog.h"
#include "widgets/UpDown.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ferret;
using ferret::test::Child;
using ferret::test::kUrl;
using ferret::test::ReadFile;
using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// The five windows over a store in a fresh folder, with error reports collected.
class GuiTest : public ferret::test::FormsTest
{
protected:
    // Paths in the order the list shows them, one for each row.
    std::vector<std::string> ResultPaths()
    {
        std::vector<std::string> paths;
        for (int i = 0; i < Main().Results().Count(); ++i)
            paths.push_back(Main().Results().Text(i));
        return paths;
    }
    // Masks of the group the options dialog currently shows, in its order.
    std::vector<std::string> MaskTexts()
    {
        std::vector<std::string> masks;
        for (const GroupMask& m : Options().ShownGroup().Masks) masks.push_back(m.Mask);
        return masks;
    }
    // The controls, found by their names as a user's tools would find them.
    QAction* SaveText() { return Main().findChild<QAction*>(QStringLiteral("SaveText")); }
    // Both save actions are found under the main window by object name, as the menus hold them.
    QAction* SaveHtml() { return Main().findChild<QAction*>(QStringLiteral("SaveHtml")); }
    QLineEdit* EditDisk() { return Child<QLineEdit>(Main(), "EditDisk"); }
    QLineEdit* EditURLmask() { return Child<QLineEdit>(Main(), "EditURLmask"); }
    QLabel* LabelFileName() { return Child<QLabel>(Main(), "LabelFileName"); }
    QListView* ListBoxFiles() { return Child<QListView>(Main(), "ListBoxFiles"); }
    QListWidget* ListBoxURLs() { return Child<QListWidget>(Main(), "ListBoxURLs"); }
    QStackedWidget* Notebook1() { return Child<QStackedWidget>(Main(), "Notebook1"); }
    QProgressBar* ProgressBar1() { return Child<QProgressBar>(Main(), "ProgressBar1"); }
    QToolButton* SpdBtnHelp() { return Child<QToolButton>(Main(), "SpdBtnHelp"); }
    QToolButton* SpdBtnStart() { return Child<QToolButton>(Main(), "SpdBtnStart"); }
    QToolButton* SpdBtnTips() { return Child<QToolButton>(Main(), "SpdBtnTips"); }
    QLabel* StaticText1() { return Child<QLabel>(Main(), "StaticText1"); }
    TUpDown* UpDownDisk() { return Child<TUpDown>(Main(), "UpDownDisk"); }
    TChmBrowser* WebBrowser1() { return Child<TChmBrowser>(Main(), "WebBrowser1"); }
    QFrame* TopPanel() { return Child<QFrame>(Main(), "TopPanel"); }
    QFrame* BottomPanel() { return Child<QFrame>(Main(), "BottomPanel"); }
    // The options dialog's controls are looked up under that dialog, not under the main window.
    QComboBox* ComboBoxTemplates() { return Child<QComboBox>(Options(), "ComboBoxTemplates"); }
    QPlainTextEdit* Memo1() { return Child<QPlainTextEdit>(Options(), "Memo1"); }
    QRadioButton* RadioBtnExclude() { return Child<QRadioButton>(Options(), "RadioBtnExclude"); }
    QRadioButton* RadioBtnInclude() { return Child<QRadioButton>(Options(), "RadioBtnInclude"); }
    QToolButton* SpdBtnCancel() { return Child<QToolButton>(Options(), "SpdBtnCancel"); }
    QToolButton* SpdBtnOK() { return Child<QToolButton>(Options(), "SpdBtnOK"); }
    // Runs `during` from inside the walk, at its first pump.
    void StartWithOk(std::function<void()> during = {})
    {
        // Answer 1 is what the dialog's real OK button gives, 2 is Cancel. SpdBtnStartClick runs
        // the whole walk and returns only once it has ended, so the checks after it see the
        // finished list.
        Options().SetNextModalResult(1);
        // A zero-delay timer fires only when the event loop next runs; with Main as its context it
        // is dropped if the window is destroyed first.
        if (during) QTimer::singleShot(0, &Main(), during);
        Main().SpdBtnStartClick();
    }
    std::string MakeTree(int files)
    {
        // Files are spread over d0, d1 and d2 by i % 3: with 6 files, d0 holds f0 and f3, d1 f1
        // and f4, d2 f2 and f5. Each holds kUrl, so each one is listed.
        const std::string root = dir.file("tree");
        for (int i = 0; i < files; ++i)
            WriteFile(root + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                      kUrl);
        return root;
    }
};

} // namespace

TEST_F(GuiTest, StartUpState)
{
    Create();
    EXPECT_EQ(Main().windowTitle(), "Find Vevizozi vadovi on your PC (v.1.1)");
    EXPECT_EQ(EditDisk()->text(), "C:");
    // Spin positions are character codes: 67 shows "C:", and each step moves one letter.
    EXPECT_EQ(UpDownDisk()->Position(), 67);
    EXPECT_EQ(EditURLmask()->text(), "");
    EXPECT_EQ(EditURLmask()->toolTip(), "Don't use wildcards here");
    EXPECT_EQ(Notebook1()->currentIndex(), 0);
    EXPECT_EQ(SpdBtnTips()->text(), "Tips");
    EXPECT_EQ(SpdBtnStart()->text(), "Start");
    EXPECT_EQ(Main().StartTag(), 0);
    EXPECT_EQ(ProgressBar1()->value(), 0);
    EXPECT_EQ(ProgressBar1()->maximum(), 100);
    EXPECT_EQ(Main().size(), QSize(624, 499));
    EXPECT_EQ(Main().minimumWidth(), 624);
    EXPECT_EQ(TopPanel()->height(), 29);
    EXPECT_EQ(BottomPanel()->height(), 43);
    for (QToolButton* b : {SpdBtnStart(), SpdBtnTips(), SpdBtnHelp()})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    // At start the store is written with one default group, with CRLF line ends; no error is
    // reported.
    EXPECT_EQ(ReadFile(storePath), "[All Files]\r\nMode=0\r\n*=0\r\n")
        << "the options dialog made the store";
    EXPECT_TRUE(errors.empty());
}

// The spin control moves only within C: to Z:, and each move rewrites the drive field; typing into
// the field leaves the spin position alone.
TEST_F(GuiTest, SpinControlMovesOnlyWithinCtoZ)
{
    Create();
    struct Step
    {
        const char* typed; // typed into the drive field first, or nullptr
        int delta;
        int position;
        const char* text;
    };
    // The steps run in order, each starting from the position the one before it left.
    const Step steps[] = {
        {nullptr, -1, 67, "C:"}, // refused at the lower end
        {nullptr, +1, 68, "D:"},
        {"Q:", +1, 69, "E:"}, // typing does not move the spin control
        {"/home", -1, 68, "D:"},
    };
    for (const Step& s : steps) {
        // Typing does not move the spin control: after "Q:" is typed, +1 goes from 68 to 69 and
        // shows "E:", and after "/home", -1 goes back to 68.
        if (s.typed) EditDisk()->setText(QString::fromLatin1(s.typed));
        UpDownDisk()->Step(s.delta);
        EXPECT_EQ(UpDownDisk()->Position(), s.position) << s.text;
        EXPECT_EQ(EditDisk()->text(), QString::fromLatin1(s.text));
    }
    // Thirty steps from 68 would reach 98, but each step past 90 is refused, so the control stays
    // at "Z:".
    for (int i = 0; i < 30; ++i) UpDownDisk()->Step(+1);
    EXPECT_EQ(UpDownDisk()->Position(), 90);
    EXPECT_EQ(EditDisk()->text(), "Z:");
    struct Proposal
    {
        qint16 value;
        bool allowed;
    };
    // UpDownDiskChangingEx accepts only the proposals 67 to 90; the two neighbours of that range
    // and the qint16 extremes are refused.
    for (const Proposal p :
         {Proposal{66, false}, {67, true}, {90, true}, {91, false}, {-1, false}, {32767, false}})
        EXPECT_EQ(Main().UpDownDiskChangingEx(p.value), p.allowed) << p.value;
}

// The Tips button switches between the list page (0) and the browser page (1), and its caption
// names the page it leads to.
TEST_F(GuiTest, PagesAndTipsButton)
{
    Create();
    Main().ShowPage(1);
    EXPECT_EQ(Notebook1()->currentIndex(), 1);
    EXPECT_EQ(SpdBtnTips()->text(), "List");
    QTest::mouseClick(SpdBtnTips(), Qt::LeftButton);
    EXPECT_EQ(Notebook1()->currentIndex(), 0);
    EXPECT_EQ(SpdBtnTips()->text(), "Tips");

    // ShowTipsPage brings page 1 forward without changing the caption; a click still returns to
    // the list, so the button goes by the page shown, not by its caption.
    Main().ShowTipsPage(4);
    EXPECT_EQ(Notebook1()->currentIndex(), 1);
    EXPECT_EQ(SpdBtnTips()->text(), "Tips") << "ShowTipsPage leaves the caption";
    QTest::mouseClick(SpdBtnTips(), Qt::LeftButton);
    EXPECT_EQ(Notebook1()->currentIndex(), 0);
}

TEST_F(GuiTest, TipsPagesComeFromTheCompiledHelpFile)
{
    Create();
    struct Case
    {
        const char* folder;
        int n;
        const char* url;
    };
    // The URL is the folder exactly as given, trailing slash and spaces included, followed by the
    // help file's name and the page path with the number N.
    const Case cases[] = {
        {"/opt/My Tools/", 3, "its:/opt/My Tools/Ferret.chm::/other_products3.htm"},
        {"/x/", 9, "its:/x/Ferret.chm::/other_products9.htm"},
        {"/x/", 1, "its:/x/Ferret.chm::/other_products1.htm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TipsPageUrl(QString::fromLatin1(c.folder), c.n), QString::fromLatin1(c.url));

    // A folder with spaces, really read through the help file.
    const std::string spaced = dir.file("my help folder/");
    std::filesystem::create_directories(spaced);
    // FERRET_BUILD_DIR names the build folder; the built help file is copied so that a folder
    // whose name has spaces is really read from.
    std::filesystem::copy_file(FERRET_BUILD_DIR "/Ferret.chm", spaced + "Ferret.chm");
    Main().SetHelpFolder(QString::fromStdString(spaced));
    for (int n = 1; n <= 9; ++n) {
        Main().ShowTipsPage(n);
        EXPECT_EQ(Main().TipsUrl(),
                  QString::fromStdString("its:" + spaced + "Ferret.chm::/other_products" +
                                         std::to_string(n) + ".htm"));
        // Each of the nine pages must hold its own "Tip N:" text, which shows that the page was
        // read out of the help file rather than only named.
        EXPECT_TRUE(WebBrowser1()->toPlainText().contains(QStringLiteral("Tip %1:").arg(n)))
            << n << ": " << WebBrowser1()->toPlainText().toStdString();
    }
    // ReadChmPage gives a false result both for a page the file lacks and for a file that does not
    // exist.
    EXPECT_FALSE(ReadChmPage(QString::fromStdString(spaced + "Ferret.chm"), "/no_such_page.htm"));
    EXPECT_FALSE(ReadChmPage(QString::fromStdString(dir.file("none.chm")), "/index.htm"));
}

namespace {
// Stands in for the desktop's viewer: records the files it is asked to open.
class ViewerSpy : public QObject
{
    Q_OBJECT
public:
    // Local paths of the file URLs handed to the spy, in the order they came.
    QStringList opened;
public slots:
    // setUrlHandler calls this slot by name, so the class needs Q_OBJECT, and the moc output is
    // included at the end of the file.
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};
} // namespace

TEST_F(GuiTest, HelpButtonAndF1OpenTheHelpFileOfTheCurrentFolder)
{
    Create();
    Main().show();
    ViewerSpy viewer;
    // While set, every file URL opened through QDesktopServices lands in the spy instead of on the
    // desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &viewer, "open");
    // The spy is the desktop's viewer for help files; the built help file is in the current
    // folder.
    SetHelpViewerHook([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    // The current folder is kept so it can be restored at the end; the help file is looked for in
    // the current folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(FERRET_BUILD_DIR)));
    const QString expected = QDir::current().absoluteFilePath(QStringLiteral("Ferret.chm"));
    QTest::mouseClick(SpdBtnHelp(), Qt::LeftButton);
    // One click opens exactly one file: the help file of the current folder.
    EXPECT_EQ(viewer.opened, QStringList{expected});

    // F1 with any modifier, in the substring field, which still gets the key.
    Main().activateWindow();
    EditURLmask()->setFocus();
    // Marks the window as active so that the keys sent below are handled as they would be in the
    // window in front.
    QApplication::setActiveWindow(&Main());
    int seen = 0;
    // Counts the F1 presses that reach the field; returning false passes each event on, so the
    // field still handles the key.
    struct KeyCounter : QObject
    {
        int* seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1)
                ++*seen;
            return false;
        }
    } counter;
    counter.seen = &seen;
    EditURLmask()->installEventFilter(&counter);
    for (Qt::KeyboardModifiers m : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier})
        QTest::keyClick(EditURLmask(), Qt::Key_F1, m);
    // Four opens: one from the click and one for each of the three F1 presses.
    EXPECT_EQ(viewer.opened.size(), 4);
    EXPECT_EQ(seen, 3) << "the field still receives F1";
    // The handler, the hook and the current folder are global, so they are put back for the tests
    // that follow.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    SetHelpViewerHook({});
    QDir::setCurrent(before);
}

// The cases fit 1 plus the seconds since midnight, rounded to the nearest second with halves going
// to the even one, taken modulo 9: 1.5 s and 2.5 s both round to 2 and give 3; 23:59:59.999 rounds
// to 86400, which leaves 0, so page 1.
TEST_F(GuiTest, TipsPageNumberFollowsTheTimeOfDay)
{
    struct Case
    {
        QTime time;
        int page;
    };
    const Case cases[] = {
        {QTime(0, 0, 0), 1},      {QTime(0, 0, 8), 9},         {QTime(0, 0, 9), 1},
        {QTime(0, 0, 0, 500), 1}, {QTime(0, 0, 1, 500), 3},    {QTime(0, 0, 2, 500), 3},
        {QTime(0, 0, 3, 499), 4}, {QTime(23, 59, 59, 999), 1}, {QTime(12, 0, 0), 1 + (43200 % 9)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFormZOdeDorura::TipsPageNumber(c.time), c.page)
            << c.time.toString("hh:mm:ss.zzz").toStdString();
}

// The shift is the smallest one, at least 8, that brings the used count within an int: 2^39-1 >> 8
// is exactly INT_MAX, so 2^39 needs 9; 2^50 needs 20, giving 2^30; INT64_MAX needs 32.
TEST_F(GuiTest, ProgressScaleNeverOverflows)
{
    struct Case
    {
        std::int64_t used;
        int shift;
    };
    const Case cases[] = {{0, 8},
                          {-1, 8},
                          {(std::int64_t(1) << 39) - 1, 8},
                          {std::int64_t(1) << 39, 9},
                          {std::int64_t(1) << 50, 20},
                          {INT64_MAX, 32}};
    for (const Case& c : cases) {
        const int shift = ScanRun::ProgressShift(c.used);
        EXPECT_EQ(shift, c.shift) << c.used;
        EXPECT_LE(c.used >> shift, INT_MAX) << c.used;
    }
}

// ClearResults empties the results model and leaves the URL list alone, whether the results were
// already empty or held three entries.
TEST_F(GuiTest, ClearResultsEmptiesOnlyTheResults)
{
    Create();
    Main().ClearResults();
    EXPECT_EQ(Main().Results().Count(), 0);
    ListBoxURLs()->addItem(QStringLiteral("kept.example.org"));
    for (const char* p : {"/a", "/b", "/c"})
        Main().Results().Append(p, std::make_unique<TFileExtInfo>());
    Main().ClearResults();
    EXPECT_EQ(Main().Results().Count(), 0);
    EXPECT_EQ(ListBoxURLs()->count(), 1);
}

// Cancel in the options dialog still clears the earlier results and leaves the window idle.
TEST_F(GuiTest, StartThenCancel)
{
    Create();
    Main().Results().Append("/old", std::make_unique<TFileExtInfo>());
    EditURLmask()->setText(QStringLiteral("example"));
    // Answer 2 is Cancel.
    Options().SetNextModalResult(2);
    Main().SpdBtnStartClick();
    // The old entry is gone although the dialog was cancelled: Start clears the results before the
    // dialog answers.
    EXPECT_EQ(Main().Results().Count(), 0);
    EXPECT_EQ(Notebook1()->currentIndex(), 1) << "the browser page stays in front";
    EXPECT_EQ(SpdBtnStart()->text(), "Start");
    EXPECT_EQ(Main().StartTag(), 0);
    EXPECT_EQ(ProgressBar1()->value(), 0);
    // The substring field's text reaches the dialog before it opens, and the dialog's prompt
    // quotes it.
    EXPECT_EQ(Options().URLSubstring, "example");
    EXPECT_TRUE(Memo1()->toPlainText().contains(QStringLiteral("\"example\"")));
}

// The window's list must match the command-line scanner's output, path for path and in the same
// order, for the same tree, store and default group.
TEST_F(GuiTest, StartThenOkListsWhatTheScannerLists)
{
    const std::string root = MakeTree(6);
    WriteFile(root + "/d1/plain.txt", "no address\n");
    // A dangling link is listed, and it is the only entry flagged unreadable.
    ASSERT_EQ(::symlink("nowhere", (root + "/d2/broken.htm").c_str()), 0);
    Create();
    EditDisk()->setText(QString::fromStdString(root));
    Main().ShowPage(1);
    StartWithOk();

    // The very walk of ferret-scan, with the same store and group.
    int status = -1;
    // The scanner is run through the shell with the same store; its standard output holds one path
    // per line, and its standard error is discarded.
    const std::string out = RunCommand(std::string("'") + FERRET_SCAN_EXE + "' --templates '" +
                                           storePath + "' '" + root + "' 2>/dev/null",
                                       &status);
    std::string joined;
    for (const std::string& p : ResultPaths()) joined += p + "\n";
    EXPECT_EQ(joined, out);
    // Seven entries: the six tree files and the broken link; plain.txt holds no address and is not
    // listed.
    ASSERT_EQ(Main().Results().Count(), 7);
    int unreadable = 0;
    for (int i = 0; i < Main().Results().Count(); ++i) {
        const bool bad = Main().Results().Record(i).Flags & TFileExtInfo::kUnreadable;
        EXPECT_EQ(bad, Main().Results().Text(i).ends_with("broken.htm"))
            << Main().Results().Text(i);
        unreadable += bad;
    }
    EXPECT_EQ(unreadable, 1);
    // When the walk is over, the progress bar and status line are empty and the list page is in
    // front, while the Tips caption keeps "List" from ShowPage(1).
    EXPECT_EQ(ProgressBar1()->value(), 0);
    EXPECT_EQ(StaticText1()->text(), "");
    EXPECT_EQ(Notebook1()->currentIndex(), 0);
    EXPECT_EQ(SpdBtnTips()->text(), "List") << "the caption is not touched";
    EXPECT_EQ(SpdBtnStart()->text(), "Start");
    EXPECT_EQ(Main().StartTag(), 0);
}

// Stop pressed from inside the walk takes effect at once in StartTag, while the button keeps
// "Stop" until the walk has unwound.
TEST_F(GuiTest, StopInTheMiddle)
{
    const std::string root = MakeTree(300);
    Create();
    EditDisk()->setText(QString::fromStdString(root));
    int during = -1;
    // The checks run inside the walk, at its first event pump.
    StartWithOk([&] {
        EXPECT_EQ(SpdBtnStart()->text(), "Stop");
        EXPECT_EQ(Main().StartTag(), 1);
        Main().SpdBtnStartClick(); // Stop
        EXPECT_EQ(Main().StartTag(), 0);
        EXPECT_EQ(SpdBtnStart()->text(), "Stop") << "stopping until the walk unwinds";
        during = Main().Results().Count();
    });
    EXPECT_GE(during, 0);
    // After Stop, at most one more entry can be added: the one for the file the walk was in.
    EXPECT_LE(Main().Results().Count(), during + 1) << "the walk ended at its next check point";
    EXPECT_LT(Main().Results().Count(), 300);
    EXPECT_EQ(SpdBtnStart()->text(), "Start");
    EXPECT_EQ(Notebook1()->currentIndex(), 0);
    EXPECT_FALSE(Main().Walking());
}

// A Start pressed while a stopped walk is still unwinding is ignored: it neither clears the list
// nor starts a second walk.
TEST_F(GuiTest, StartWhileStoppingStartsNoSecondWalk)
{
    const std::string root = MakeTree(300);
    Create();
    EditDisk()->setText(QString::fromStdString(root));
    int listedAtStop = -1;
    StartWithOk([&] {
        Main().SpdBtnStartClick(); // Stop
        listedAtStop = Main().Results().Count();
        Options().SetNextModalResult(1);
        // This Start comes before the first walk has returned, so it must leave the results and
        // StartTag as they are.
        Main().SpdBtnStartClick(); // Start again while the first walk unwinds: ignored
        EXPECT_EQ(Main().Results().Count(), listedAtStop) << "the results were not cleared";
        EXPECT_EQ(Main().StartTag(), 0);
    });
    EXPECT_GE(listedAtStop, 0);
    EXPECT_LE(Main().Results().Count(), listedAtStop + 1);
    EXPECT_EQ(SpdBtnStart()->text(), "Start");
    // Drops any answer still queued from the ignored Start, so that it cannot answer a later
    // dialog.
    Options().SetNextModalResult(std::nullopt);

    // Once unwound, Start works again.
    StartWithOk();
    // All 300 files are listed, so the second walk ran to its end.
    EXPECT_EQ(Main().Results().Count(), 300);
}

// An Error thrown from inside the walk is reported once through the error report, and the window
// goes back to idle with every result it had reached shown.
TEST_F(GuiTest, AnErrorDuringAWalkLeavesTheWindowIdle)
{
    const std::string root = MakeTree(30);
    Create();
    EditDisk()->setText(QString::fromStdString(root));
    // Throws when the walk opens "f7.txt" while armed; with MakeTree(30), f7 sits in d1, so some
    // files are listed before it.
    struct ThrowingFs : FileAccess
    {
        bool armed = true;
        int openat(int dirfd, const char* path, int flags, mode_t mode) override
        {
            if (armed && std::string(path) == "f7.txt") throw Error("Out of luck at f7.txt");
            return FileAccess::openat(dirfd, path, flags, mode);
        }
    } throwing;
    // The windows are destroyed and made again over the throwing file access, so the earlier set
    // never sees it.
    forms.reset();
    Create(&throwing);
    EditDisk()->setText(QString::fromStdString(root));
    Options().SetNextModalResult(1);
    // A real click runs the button's handler as the user's would, so the Error goes to the error
    // report rather than out into the test.
    QTest::mouseClick(SpdBtnStart(), Qt::LeftButton);
    throwing.armed = false;
    ASSERT_EQ(errors.size(), 1u);
    // The report adds a full stop to the Error's message.
    EXPECT_EQ(errors[0], "Out of luck at f7.txt.");
    EXPECT_FALSE(Main().Walking());
    EXPECT_EQ(Main().StartTag(), 0);
    EXPECT_EQ(SpdBtnStart()->text(), "Start");
    EXPECT_EQ(ProgressBar1()->value(), 0);
    // Every appended result has reached the view as a row.
    EXPECT_EQ(Main().Results().rowCount(), Main().Results().Count())
        << "every result reached the view";

    StartWithOk();
    // With the access disarmed, the next Start lists all 30 files.
    EXPECT_EQ(Main().Results().Count(), 30) << "Start works again";
}

TEST_F(GuiTest, ClosingDuringAWalkStopsIt)
{
    const std::string root = MakeTree(300);
    Create();
    Main().show();
    EditDisk()->setText(QString::fromStdString(root));
    // Closing the window from inside the walk ends the walk before StartWithOk returns.
    StartWithOk([&] { Main().close(); });
    EXPECT_FALSE(Main().Walking());
    EXPECT_LT(Main().Results().Count(), 300) << "the walk did not go on unseen";
    EXPECT_FALSE(Main().isVisible());
}

// How the store at start decides the group shown, its masks and the two mode buttons: Mode=0 turns
// Include on, Mode=1 Exclude, and any other mode neither; an empty file gives no group and
// Exclude.
TEST_F(GuiTest, OptionsDialogCreation)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> store; // nullopt: no file
        QString group;
        std::vector<std::string> masks;
        bool include, exclude;
    };
    const Case cases[] = {
        {"no file", std::nullopt, "All Files", {"*"}, true, false},
        {"empty file", "", "", {}, false, true},
        {"groups",
         "[Web]\r\nMode=1\r\n*.htm=Pages\r\n*.txt=0\r\n[Other]\r\n",
         "Web",
         {"*.htm", "*.txt"},
         false,
         true},
        {"odd mode", "[Odd]\r\nMode=3\r\n*=0\r\n", "Odd", {"*"}, false, false},
    };
    for (const Case& c : cases) {
        // Each case starts from its own store, or from none at all.
        std::filesystem::remove(storePath);
        if (c.store) WriteFile(storePath, *c.store);
        Create();
        EXPECT_EQ(ComboBoxTemplates()->currentText(), c.group) << c.what;
        EXPECT_EQ(MaskTexts(), c.masks) << c.what;
        EXPECT_EQ(RadioBtnInclude()->isChecked(), c.include) << c.what;
        EXPECT_EQ(RadioBtnExclude()->isChecked(), c.exclude) << c.what;
        // The windows are destroyed so that the next case reads its store afresh.
        forms.reset();
    }
    EXPECT_TRUE(errors.empty());

    // A store that cannot be created is reported; the dialog starts empty with Exclude shown.
    storePath = dir.file("missing/folder/Templates.dat");
    Create();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), "Cannot create file " + storePath + ".");
    EXPECT_EQ(ComboBoxTemplates()->count(), 0);
    EXPECT_TRUE(MaskTexts().empty());
    EXPECT_TRUE(RadioBtnExclude()->isChecked());
    // An exclude list with no masks turns nothing away.
    EXPECT_TRUE(Options().IsFileAccepted("/any/file"))
        << "an exclude list without masks accepts all";
}

// Loading a group writes its Mode line to the store only when loading turns a mode button on; a
// button that stays on, or one turned off, writes nothing.
TEST_F(GuiTest, LoadingAGroupWritesItsModeWhenTheShownModeChanges)
{
    // Three groups: First has Mode=1, NoMode has no Mode line, and Seven has a mode that matches
    // neither button.
    const std::string start =
        "[First]\r\nMode=1\r\n*.a=0\r\n[NoMode]\r\n*.b=0\r\n[Seven]\r\nMode=7\r\n";
    WriteFile(storePath, start);
    Create();
    ASSERT_TRUE(RadioBtnExclude()->isChecked()) << "the first group, mode 1";
    ASSERT_EQ(ReadFile(storePath), start);
    // Loaded in this order; the mode is written, to the group the box names, only when a
    // button is turned on.
    struct Step
    {
        const char* group;
        bool include, exclude;
        std::string after;
    };
    // NoMode gets Mode=0 added at the end of its own section; for First, Mode=1 is written over
    // the Mode=1 already there, so the file is unchanged.
    const Step steps[] = {
        {"First", false, true, start}, // Exclude stays on: nothing written
        {"NoMode", true, false,        // Include turned on: counts as a click
         "[First]\r\nMode=1\r\n*.a=0\r\n[NoMode]\r\n*.b=0\r\nMode=0\r\n[Seven]\r\nMode=7\r\n"},
        {"Seven", false, false, // turning buttons off writes nothing
         "[First]\r\nMode=1\r\n*.a=0\r\n[NoMode]\r\n*.b=0\r\nMode=0\r\n[Seven]\r\nMode=7\r\n"},
        {"First", false, true, // Exclude turned on writes Mode=1 again, in place
         "[First]\r\nMode=1\r\n*.a=0\r\n[NoMode]\r\n*.b=0\r\nMode=0\r\n[Seven]\r\nMode=7\r\n"},
    };
    for (const Step& step : steps) {
        // The box's text and the loaded group are set separately, because a Mode line is written
        // under the name the box shows.
        ComboBoxTemplates()->setEditText(QString::fromLatin1(step.group));
        Options().LoadGroup(step.group);
        EXPECT_EQ(RadioBtnInclude()->isChecked(), step.include) << step.group;
        EXPECT_EQ(RadioBtnExclude()->isChecked(), step.exclude) << step.group;
        EXPECT_EQ(ReadFile(storePath), step.after) << step.group;
    }
    const std::string before = ReadFile(storePath);

    // A failed write is reported; the buttons show the new mode.
    ComboBoxTemplates()->setEditText(QStringLiteral("First"));
    // With renames failing, the store is left byte for byte as it was, and one error is reported.
    fs.failRename = true;
    RadioBtnInclude()->click();
    fs.failRename = false;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), "Unable to write to " + storePath + ".");
    EXPECT_TRUE(RadioBtnInclude()->isChecked());
    EXPECT_EQ(ReadFile(storePath), before);
}

// Each keystroke in the group box loads the group the text now names, in any letter case, or an
// empty one when it names none.
TEST_F(GuiTest, TypingAGroupName)
{
    WriteFile(storePath, "[Web]\r\nMode=1\r\n*.htm=0\r\n");
    Create();
    ASSERT_TRUE(RadioBtnExclude()->isChecked());
    // Typed after "Web", so the box reads "WebN" after the first key and "WebNe" after the second.
    QTest::keyClicks(ComboBoxTemplates()->lineEdit(), QStringLiteral("Ne"));
    EXPECT_EQ(ComboBoxTemplates()->currentText(), "WebNe");
    EXPECT_TRUE(RadioBtnInclude()->isChecked());
    EXPECT_TRUE(MaskTexts().empty());
    // The first keystroke named no group: Include turned on and wrote Mode=0 under that name;
    // the second changed no button and wrote nothing.
    EXPECT_EQ(ReadFile(storePath), "[Web]\r\nMode=1\r\n*.htm=0\r\n[WebN]\r\nMode=0\r\n");

    ComboBoxTemplates()->setEditText(QString());
    QTest::keyClicks(ComboBoxTemplates()->lineEdit(), QStringLiteral("web"));
    EXPECT_EQ(MaskTexts(), std::vector<std::string>{"*.htm"}) << "group names ignore case";
}

// Group names that are not UTF-8 cannot survive a trip through the box's text; each listed
// name keeps its bytes, and only what the user types is encoded.
TEST_F(GuiTest, GroupNamesKeepTheirExactBytes)
{
    // Two group names that differ only in one byte that is not valid UTF-8, so the box shows them
    // alike; each must still reach the store with its own bytes.
    const std::string start = "[Caf\xE9]\r\nMode=1\r\n*.bin=0\r\n[Caf\xEA]\r\nMode=0\r\n*.htm=0\r\n"
                              "[Web]\r\nMode=1\r\n";
    WriteFile(storePath, start);
    Create();
    EXPECT_EQ(Options().GroupName(), "Caf\xE9");
    EXPECT_EQ(MaskTexts(), std::vector<std::string>{"*.bin"});
    EXPECT_TRUE(RadioBtnExclude()->isChecked());
    EXPECT_FALSE(Options().IsFileAccepted("/x/a.bin"));
    EXPECT_TRUE(Options().IsFileAccepted("/x/a.txt"));
    // Loading the first group at start changes nothing in the file.
    EXPECT_EQ(ReadFile(storePath), start) << "start-up writes nothing";

    // Both names show alike; picking the second uses its own bytes.
    ASSERT_EQ(ComboBoxTemplates()->itemText(0), ComboBoxTemplates()->itemText(1));
    ComboBoxTemplates()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted here, as a user's pick
    // would emit it.
    emit ComboBoxTemplates()->activated(1);
    EXPECT_EQ(Options().GroupName(), "Caf\xEA");
    EXPECT_EQ(MaskTexts(), std::vector<std::string>{"*.htm"});
    EXPECT_TRUE(RadioBtnInclude()->isChecked());
    // Exclude turned on writes Mode=1 under the second name's own bytes, in place of its Mode=0.
    RadioBtnExclude()->click();
    EXPECT_EQ(ReadFile(storePath), "[Caf\xE9]\r\nMode=1\r\n*.bin=0\r\n[Caf\xEA]\r\nMode=1\r\n"
                                   "*.htm=0\r\n[Web]\r\nMode=1\r\n");

    // A typed name is encoded as typed.
    ComboBoxTemplates()->setEditText(QString());
    QTest::keyClicks(ComboBoxTemplates()->lineEdit(), QStringLiteral("Caf"));
    // A key event that carries the typed character; the group name then holds the UTF-8 bytes of
    // what was typed.
    QKeyEvent eAcute(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    QCoreApplication::sendEvent(ComboBoxTemplates()->lineEdit(), &eAcute);
    EXPECT_EQ(Options().GroupName(), "Caf\xC3\xA9");
    EXPECT_TRUE(errors.empty());
}

// The prompt's first line names the substring in quotes when there is one; the second line is
// always the same.
TEST_F(GuiTest, PromptNamesTheSubstring)
{
    Create();
    struct Case
    {
        QString substring;
        QString first;
    };
    const Case cases[] = {
        {"", "Please select Group of files, which should be scanned to find any URLs."},
        {"example.org", "Please select Group of files, which should be scanned to find URLs "
                        "contains \"example.org\"."},
    };
    for (const Case& c : cases) {
        // ShowModal shows the current URLSubstring; a queued answer returns at once.
        Options().URLSubstring = c.substring;
        Options().SetNextModalResult(2);
        EXPECT_EQ(Options().ShowModal(), 2);
        EXPECT_EQ(Memo1()->toPlainText(),
                  c.first + "\nYou can create your own Groups or modify predefined Groups.");
    }
    // The real buttons give 1 and 2.
    QTimer::singleShot(0, [&] { SpdBtnOK()->click(); });
    EXPECT_EQ(Options().ShowModal(), 1);
    QTimer::singleShot(0, [&] { SpdBtnCancel()->click(); });
    EXPECT_EQ(Options().ShowModal(), 2);
}

// Acceptance follows the group loaded into the dialog: masks match in any letter case, an empty
// include list accepts nothing, and an empty exclude list accepts everything.
TEST_F(GuiTest, AcceptTestUsesWhatTheDialogShows)
{
    WriteFile(storePath, "[Pages]\r\nMode=0\r\n*.HTM=0\r\n[NoBin]\r\nMode=1\r\n*.bin=0\r\n[Empty]"
                         "\r\nMode=0\r\n[None]\r\nMode=1\r\n");
    Create();
    struct Case
    {
        const char* group;
        const char* path;
        bool accepted;
    };
    // "*.HTM" matches "index.htm" but not "index.HTML", so a mask does not match a longer
    // extension.
    const Case cases[] = {
        {"Pages", "/Web/Index.htm", true}, {"Pages", "/web/index.HTML", false},
        {"NoBin", "/x/App.BIN", false},    {"NoBin", "/x/app.txt", true},
        {"Empty", "/x/a", false},          {"None", "/x/a", true},
    };
    for (const Case& c : cases) {
        ComboBoxTemplates()->setEditText(QString::fromLatin1(c.group));
        Options().LoadGroup(c.group);
        EXPECT_EQ(Options().IsFileAccepted(c.path), c.accepted) << c.group << " " << c.path;
    }
}

// WithFullStop adds a full stop unless the text already ends in ".", "!" or ")", or is empty;
// "error 7" ends in a digit and so gets one.
TEST_F(GuiTest, ErrorReportAppendsAFullStop)
{
    struct Case
    {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Cannot create file /x/Templates.dat", "Cannot create file /x/Templates.dat."},
        {"Stream write error", "Stream write error."},
        {"Done.", "Done."},
        {"Oops!", "Oops!"},
        {"(see above)", "(see above)"},
        {"error 7", "error 7."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithFullStop(QString::fromLatin1(c.message)), QString::fromLatin1(c.shown));
    // Guarded catches the Error and sends its message through the report hook with the full stop
    // added.
    Guarded([] { throw Error("Unable to write to /a/b"); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unable to write to /a/b.");
}

namespace {
// The first drive letter with no filesystem behind it here.
QString EmptyLetter()
{
    // Mount points are given the letters C:, D: and so on, in order, so the letter after the last
    // of them stands for none; with two mount points this gives "E:".
    return QString(QChar('C' + static_cast<int>(DriveMountPoints().size()))) + QLatin1Char(':');
}
} // namespace

// A letter with no filesystem behind it must never leave the progress bar in its busy state,
// whichever answer the dialog gives.
TEST_F(GuiTest, ALetterWithNoFilesystemLeavesNoBusyBar)
{
    Create();
    const QString letter = EmptyLetter();
    ASSERT_LE(letter[0], QLatin1Char('Z'));
    const std::string root = dir.file("one");
    WriteFile(root + "/big.bin", std::string(1 << 20, 'x'));
    for (int answer : {2, 1}) {
        // The field's text is set through the spin control: placed one below the letter, then
        // stepped up onto it.
        UpDownDisk()->SetPosition(letter[0].unicode() - 1);
        UpDownDisk()->Step(+1);
        ASSERT_EQ(EditDisk()->text(), letter);
        Options().SetNextModalResult(answer);
        Main().SpdBtnStartClick();
        // A range of 0 is Qt's busy bar, animated for ever.
        EXPECT_GT(ProgressBar1()->maximum(), ProgressBar1()->minimum()) << answer;
        // The bar's value stays 0 after the run.
        EXPECT_EQ(ProgressBar1()->value(), 0) << answer;
    }
    // A folder typed while the spin control names that letter: the size is unknown, so the bar
    // stays empty however much is read.
    EditDisk()->setText(QString::fromStdString(root));
    int shown = -1;
    StartWithOk([&] {
        QTest::qWait(40); // the display catches up with the walk's first file
        shown = ProgressBar1()->value();
    });
    // The bar showed 0 while the 1 MiB file was being read.
    EXPECT_EQ(shown, 0);
}

// Text taken from disk must never be treated as markup by labels or tooltips.
TEST_F(GuiTest, TextFromTheDiskIsShownPlainly)
{
    Create();
    Main().show();
    const QString markup = QStringLiteral("<h1>BIG1</h1><b>x");
    // Each label drawn with markup-looking text must look as it does when told the text is plain.
    for (QLabel* label : {StaticText1(), LabelFileName()}) {
        // Each label is drawn with the markup, then again set to plain text; the two pictures must
        // match, and the label's own format is put back.
        label->setText(markup);
        const QImage shown = label->grab().toImage();
        const Qt::TextFormat format = label->textFormat();
        label->setTextFormat(Qt::PlainText);
        EXPECT_EQ(shown, label->grab().toImage()) << label->objectName().toStdString();
        label->setTextFormat(format);
    }
    // Tooltips are rich text when they look like it: the folder's text must come back whole.
    EditDisk()->setText(markup);
    // A tooltip is read as rich text when it looks like markup, so the field's text must have been
    // escaped to come back unchanged.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(EditDisk()->toolTip()).toPlainText(), markup);
}

// Each of the four dialogs ends with 1 on Enter or keypad Enter and with 2 on Escape or the close
// button.
TEST_F(GuiTest, DialogsAnswerOnlyOkOrCancel)
{
    Create();
    Main().show();
    // The two editors take OK only with some text in their first field.
    forms->MaskEditor().EditFilter->setText(QStringLiteral("*"));
    forms->GroupNameEditor().EditFilter->setText(QStringLiteral("name"));
    struct Way
    {
        const char* what;
        std::function<void(QDialog&)> act;
        int result;
    };
    // Builds an action that sends key k to the focused widget, or to the dialog itself when
    // nothing has focus.
    const auto key = [](int k) {
        return [k](QDialog& d) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &d;
            QTest::keyClick(target, static_cast<Qt::Key>(k));
        };
    };
    const Way ways[] = {
        {"Escape", key(Qt::Key_Escape), 2},
        {"Enter", key(Qt::Key_Return), 1},
        {"keypad Enter", key(Qt::Key_Enter), 1},
        {"close button", [](QDialog& d) { d.close(); }, 2},
    };
    QDialog* dialogs[] = {&forms->Options(), &forms->MaskEditor(), &forms->GroupNames(),
                          &forms->GroupNameEditor()};
    for (QDialog* dialog : dialogs) {
        for (const Way& way : ways) {
            // The action runs inside exec's event loop once the dialog is shown; the result of the
            // wait is not used.
            QTimer::singleShot(0, dialog, [&] {
                (void)QTest::qWaitForWindowExposed(dialog);
                way.act(*dialog);
            });
            // A guard, should the dialog not end.
            QTimer::singleShot(2000, dialog, [dialog] { dialog->done(99); });
            // A result of 99 means the guard ended the dialog.
            EXPECT_EQ(dialog->exec(), way.result)
                << dialog->objectName().toStdString() << ", " << way.what;
        }
    }
    // Enter in the options dialog's group box too.
    QTimer::singleShot(0, &Options(), [this] {
        QTest::keyClick(ComboBoxTemplates()->lineEdit(), Qt::Key_Return);
    });
    QTimer::singleShot(2000, &Options(), [this] { Options().done(99); });
    // Enter typed into the editable group box accepts the dialog with 1.
    EXPECT_EQ(Options().ShowModal(), 1);
}

// Enter in either field works as a click on Start; during a walk, Enter in a field or Escape
// anywhere in the window stops it.
TEST_F(GuiTest, KeyboardStartsAndStops)
{
    const std::string root = MakeTree(300);
    Create();
    Main().show();
    EditDisk()->setText(QString::fromStdString(root));
    // Enter in either field starts, as a click on Start does; Options then answers Cancel.
    for (QLineEdit* field : {EditDisk(), EditURLmask()}) {
        // An old entry is added so that the Start can be seen by its clearing the list.
        Main().Results().Append("/old", std::make_unique<TFileExtInfo>());
        Options().SetNextModalResult(2);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(Main().Results().Count(), 0) << field->objectName().toStdString();
        // The Start also brought a tips page forward, which leaves TipsUrl set.
        EXPECT_FALSE(Main().TipsUrl().isEmpty());
    }
    // During a walk, Enter in a field and Escape anywhere in the window stop it.
    struct Stop
    {
        QWidget* focus;
        Qt::Key key;
    };
    const Stop stops[] = {
        {EditURLmask(), Qt::Key_Return},
        {EditDisk(), Qt::Key_Escape},
        {ListBoxFiles(), Qt::Key_Escape},
    };
    for (const Stop& stop : stops) {
        const std::string what = stop.focus->objectName().toStdString();
        int tagAfter = -1;
        StartWithOk([&] {
            ASSERT_EQ(Main().StartTag(), 1);
            // Each stop key goes to a different widget that holds the focus at that moment.
            stop.focus->setFocus();
            QTest::keyClick(stop.focus, stop.key);
            tagAfter = Main().StartTag();
        });
        // StartTag fell to 0 within the key's own handling.
        EXPECT_EQ(tagAfter, 0) << what;
        EXPECT_LT(Main().Results().Count(), 300) << what << ": the walk stopped early";
        EXPECT_EQ(SpdBtnStart()->text(), "Start") << what;
    }
    // Escape while idle does nothing.
    QTest::keyClick(EditDisk(), Qt::Key_Escape);
    // Escape while idle leaves the Start button as it was.
    EXPECT_EQ(SpdBtnStart()->text(), "Start");
}

// The spin control must look different when it holds the focus.
TEST_F(GuiTest, SpinControlShowsAFocusMark)
{
    Create();
    Main().show();
    Main().activateWindow();
    // Focus is only given to the widgets of an active window, so the window is made active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    EditDisk()->setFocus();
    const QImage unfocused = UpDownDisk()->grab().toImage();
    UpDownDisk()->setFocus();
    ASSERT_TRUE(UpDownDisk()->hasFocus());
    EXPECT_NE(UpDownDisk()->grab().toImage(), unfocused);
}

// The options dialog is centred on the main window each time it opens, even after the user has
// moved it and the main window has moved.
TEST_F(GuiTest, OptionsDialogIsCentredOnEveryShowing)
{
    Create();
    Main().move(100, 80);
    Main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    for (int showing = 0; showing < 3; ++showing) {
        QRect seen;
        // The dialog's frame is read from inside its own loop while it is shown, then the dialog
        // ends with Cancel.
        QTimer::singleShot(0, &Options(), [&] {
            seen = Options().frameGeometry();
            Options().done(2);
        });
        EXPECT_EQ(Options().ShowModal(), 2);
        // Centres agree to within one pixel, counting both directions.
        EXPECT_LE((seen.center() - Main().frameGeometry().center()).manhattanLength(), 1)
            << "showing " << showing;
        // Both windows move before the next showing, so only a fresh centring can pass.
        Options().move(3, 5); // moved away by the user
        Main().move(Main().pos() + QPoint(40, 30));
    }
}

TEST_F(GuiTest, TipsUrlTakesTheFolderAsItIsAndAddsNoHistory)
{
    Create();
    // "%1" and "%2" stay as they are, so the folder is never passed through QString::arg.
    EXPECT_EQ(TipsPageUrl(QStringLiteral("/opt/a%1b%2/"), 3),
              QStringLiteral("its:/opt/a%1b%2/Ferret.chm::/other_products3.htm"));
    // A folder name with "%" signs and a literal "%20", which must not be read as an escaped
    // space.
    const std::string odd = dir.file("a%1b%2 %20/");
    std::filesystem::create_directories(odd);
    std::filesystem::copy_file(FERRET_BUILD_DIR "/Ferret.chm", odd + "Ferret.chm");
    Main().SetHelpFolder(QString::fromStdString(odd));
    for (int n : {2, 5}) {
        Main().ShowTipsPage(n);
        EXPECT_TRUE(WebBrowser1()->toPlainText().contains(QStringLiteral("Tip %1:").arg(n))) << n;
    }
    // Loading the tips adds nothing to the browser's history, so there is no Back.
    EXPECT_FALSE(WebBrowser1()->isBackwardAvailable()) << "Back would show an earlier tip";
}

// The window can be made as short as 20 pixels but never narrower than 624.
TEST_F(GuiTest, WindowCanBeMadeShort)
{
    Create();
    Main().show();
    for (int height : {143, 60, 20}) {
        Main().resize(624, height);
        EXPECT_EQ(Main().height(), height);
    }
    Main().resize(500, 300);
    // Asked for a width of 500, the window stays at 624, its first width.
    EXPECT_EQ(Main().width(), 624) << "never narrower than its first width";
}

// The drive field's tooltip tells what its text stands for: a letter names its mount point, in any
// letter case, and a folder is shown without its trailing slash.
TEST_F(GuiTest, DriveFieldToolTipSaysWhatTheTextStandsFor)
{
    Create();
    const std::vector<std::string> points = DriveMountPoints();
    struct Case
    {
        QString text;
        QString tip;
    };
    const QString longFolder = QStringLiteral("/home/ana/projects/a rather long folder name/");
    const Case cases[] = {
        {QStringLiteral("C:"), QStringLiteral("C: is /")},
        {QStringLiteral("c:"), QStringLiteral("c: is /")},
        {longFolder, longFolder.chopped(1)},
        {EmptyLetter(), EmptyLetter() + QStringLiteral(" stands for no filesystem")},
    };
    for (const Case& c : cases) {
        EditDisk()->setText(c.text);
        EXPECT_EQ(QTextDocumentFragment::fromHtml(EditDisk()->toolTip()).toPlainText(), c.tip)
            << c.text.toStdString();
    }
    // D: is checked only when a second mount point exists.
    if (points.size() > 1) {
        UpDownDisk()->SetPosition(67);
        UpDownDisk()->Step(+1);
        EXPECT_EQ(QTextDocumentFragment::fromHtml(EditDisk()->toolTip()).toPlainText(),
                  QStringLiteral("D: is ") + QString::fromStdString(points[1]));
    }
}

namespace {

// Lists `paths` as a scan would, each with its own record; "!" at the start marks it
// unreadable (the mark is not part of the path).
void ListResults(TFormZOdeDorura& main, const std::vector<std::string>& paths)
{
    // Each path gets its own record; the "!" mark sets the unreadable flag and is removed from the
    // listed path.
    for (const std::string& p : paths) {
        auto record = std::make_unique<TFileExtInfo>();
        if (p.starts_with("!")) record->Flags |= TFileExtInfo::kUnreadable;
        main.Results().Append(p.starts_with("!") ? p.substr(1) : p, std::move(record));
    }
}

// The pixels of `image` inside `rect` within `slack` of `colour` in each channel (text is
// smoothed at its edges).
int CountColour(const QImage& image, const QRect& rect, const QColor& colour, int slack = 0)
{
    // Counts the matching pixels; QRect's bottom and right edges are inside the rectangle, so
    // every pixel of rect is checked.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each match adds 1: the bool converts to an int.
            n += std::abs(c.red() - colour.red()) <= slack &&
                 std::abs(c.green() - colour.green()) <= slack &&
                 std::abs(c.blue() - colour.blue()) <= slack;
        }
    return n;
}

} // namespace

// Unreadable entries are drawn in red, or yellow when selected; readable ones in black, or white
// when selected; each row is 13 pixels high.
TEST_F(GuiTest, ResultsAreDrawnInTheFourColours)
{
    Create();
    Main().show();
    // The 402-character path runs past the list's right edge.
    const std::string longPath = "/W" + std::string(400, 'w');
    ListResults(Main(), {"!/WWW/unreadable.txt", "/WWW/readable.txt", longPath});
    struct Case
    {
        int row;
        bool selected;
        QColor text;
    };
    const Case cases[] = {
        {0, false, QColor(255, 0, 0)},
        {0, true, QColor(255, 255, 0)},
        {1, false, QColor(0, 0, 0)},
        {1, true, QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        ListBoxFiles()->clearSelection();
        if (c.selected)
            ListBoxFiles()->selectionModel()->select(Main().Results().index(c.row),
                                                     QItemSelectionModel::Select);
        const QImage image = ListBoxFiles()->viewport()->grab().toImage();
        const QRect row = ListBoxFiles()->visualRect(Main().Results().index(c.row));
        EXPECT_EQ(row.height(), 13);
        const QColor fill =
            ListBoxFiles()->palette().color(c.selected ? QPalette::Highlight : QPalette::Base);
        // The row's fill covers more pixels than one line across the row.
        EXPECT_GT(CountColour(image, row, fill), row.width()) << c.row << c.selected;
        // Text pixels of the colour, starting at the row's very corner.
        QRect corner(row.left(), row.top(), 4, row.height());
        // Text pixels are matched with a slack of 60, since smoothing blends their edges into the
        // fill.
        EXPECT_GT(CountColour(image, row, c.text, 60), 10) << c.row << " " << c.selected;
        // The corner strip is 4 pixels wide, so the text starts at the row's very left edge.
        EXPECT_GT(CountColour(image, corner, c.text, 60), 0) << c.row << " " << c.selected;
        const QColor others[] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 0, 0),
                                 QColor(255, 255, 255)};
        for (const QColor& other : others) {
            // A colour that is also the row's text or fill is not counted as foreign.
            if (other == c.text || other == fill) continue;
            // Each other of the four colours is matched exactly and must not appear at all.
            EXPECT_EQ(CountColour(image, row, other), 0)
                << c.row << " " << c.selected << " " << other.name().toStdString();
        }
    }
    // A long path runs out at the edge: no ellipsis, no horizontal scroll bar.
    EXPECT_FALSE(ListBoxFiles()->horizontalScrollBar()->isVisible());
}

namespace {

// The contrast ratio of two colours, 1 to 21 (relative luminance of sRGB colours).
double ContrastRatio(const QColor& a, const QColor& b)
{
    // Each channel is brought to linear light before the weights apply; for example 0.5 becomes
    // about 0.214.
    const auto luminance = [](const QColor& c) {
        double sum = 0;
        const double weights[] = {0.2126, 0.7152, 0.0722};
        const double channels[] = {c.redF(), c.greenF(), c.blueF()};
        for (int i = 0; i < 3; ++i) {
            const double v = channels[i];
            sum += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double la = luminance(a), lb = luminance(b);
    // White against black gives 1.05 / 0.05 = 21; a colour against itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour of most pixels of `rect`: an entry's background.
QColor MostCommonColour(const QImage& image, const QRect& rect)
{
    // Pixels are counted by colour; on a tie, max_element keeps the first, which is the smallest
    // QRgb value because the map is ordered.
    std::map<QRgb, int> seen;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++seen[image.pixel(x, y)];
    return QColor::fromRgb(std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->first);
}

// The pixels of `rect` that stand out from `background` enough to be read (contrast 3 or more)
// and, when `hue` is given, are of that hue.
int ReadablePixels(const QImage& image, const QRect& rect, const QColor& background,
                   const std::function<bool(QColor)>& hue = nullptr)
{
    // A pixel counts when its contrast with the background is at least 3 and, if hue is given,
    // when the hue accepts it.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += ContrastRatio(c, background) >= 3.0 && (!hue || hue(c));
        }
    return n;
}

// Only the Active and Inactive groups are set; the window colour is the base made lighter by the
// factor 130, that is 30 percent lighter.
QPalette PaletteOf(QColor base, QColor text, QColor highlight, QColor highlightedText)
{
    QPalette p = QApplication::palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::Highlight, highlight);
        p.setColor(g, QPalette::HighlightedText, highlightedText);
        p.setColor(g, QPalette::Window, base.lighter(130));
        p.setColor(g, QPalette::WindowText, text);
    }
    return p;
}

} // namespace

// On the desktop's palette and four others, each entry's text must stand out from its background
// with a contrast of at least 3, and unreadable entries must keep their red or yellow.
TEST_F(GuiTest, EntriesReadOnAnyPalette)
{
    WriteFile(dir.file("u.txt"), "http://one.example/\nhttp://two.example/\n");
    Create();
    Main().show();
    struct Palette
    {
        const char* what;
        QPalette palette;
    };
    const Palette palettes[] = {
        {"the desktop's", QApplication::palette()},
        {"dark", PaletteOf(QColor(0x23, 0x23, 0x23), QColor(0xe0, 0xe0, 0xe0),
                           QColor(0x2a, 0x82, 0xda), Qt::white)},
        {"black", PaletteOf(Qt::black, Qt::white, QColor(0x40, 0x40, 0x40), Qt::white)},
        {"pale highlight", PaletteOf(Qt::white, Qt::black, QColor(0xcc, 0xe8, 0xff), Qt::black)},
        {"grey",
         PaletteOf(QColor(0x80, 0x80, 0x80), Qt::black, QColor(0x60, 0x60, 0x60), Qt::white)},
    };
    // A pixel of red, or of yellow, light or dark.
    const auto red = [](QColor c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; };
    // Yellow: red and green both well above blue and close to each other.
    const auto yellow = [](QColor c) {
        return c.red() > c.blue() + 60 && c.green() > c.blue() + 60 &&
               std::abs(c.red() - c.green()) < 40;
    };
    struct Entry
    {
        int row;
        bool selected;
        std::function<bool(QColor)> hue; // of an unreadable entry's text
    };
    const Entry entries[] = {
        {0, false, red},
        {0, true, yellow},
        {1, false, nullptr},
        {1, true, nullptr},
    };
    // The same file is listed twice, the first time flagged unreadable, so the rows show the same
    // name and differ only in how they are drawn.
    ListResults(Main(), {"!" + dir.file("u.txt"), dir.file("u.txt")});
    for (const Palette& pal : palettes) {
        // The palette is set on the whole window, so it reaches both lists.
        Main().setPalette(pal.palette);
        for (const Entry& e : entries) {
            const std::string what = std::string(pal.what) + " row " + std::to_string(e.row) +
                                     (e.selected ? " selected" : "");
            // The results list.
            ListBoxFiles()->clearSelection();
            if (e.selected)
                ListBoxFiles()->selectionModel()->select(Main().Results().index(e.row),
                                                         QItemSelectionModel::Select);
            QImage image = ListBoxFiles()->viewport()->grab().toImage();
            QRect row = ListBoxFiles()->visualRect(Main().Results().index(e.row));
            QColor background = MostCommonColour(image, row);
            // The row's most common colour must be the palette's base, or its highlight when the
            // row is selected.
            EXPECT_EQ(background,
                      pal.palette.color(e.selected ? QPalette::Highlight : QPalette::Base))
                << what;
            // The row shows a temporary folder's random name, so the count moves with its
            // letters; a row that does not read has next to none.
            EXPECT_GT(ReadablePixels(image, row, background, e.hue), 8) << what;
            // The URL list, drawn by the toolkit (selecting a file above filled it anew).
            ListBoxURLs()->clear();
            ListBoxURLs()->addItems(
                {QStringLiteral("one.example/"), QStringLiteral("two.example/")});
            // The items are laid out at once, so the rectangle read next is current.
            ListBoxURLs()->doItemsLayout();
            ListBoxURLs()->item(e.row)->setSelected(e.selected);
            image = ListBoxURLs()->viewport()->grab().toImage();
            row = ListBoxURLs()->visualItemRect(ListBoxURLs()->item(e.row));
            background = MostCommonColour(image, row);
            // The URL list is drawn by Qt's own delegate, so no hue is required, only contrast.
            EXPECT_GT(ReadablePixels(image, row, background), 20) << what << " (URL list)";
        }
    }
}

// Why a file could not be read is shown in the status line when it is selected and in the entry's
// tooltip, both when files are read on the window's thread and when reading threads do it.
TEST_F(GuiTest, AnUnreadableEntrySaysWhyItCouldNotBeRead)
{
    const std::string root = dir.file("tree");
    WriteFile(root + "/a/denied.txt", kUrl);
    // Reads past byte 20000 are set to fail below, so only this file, at 40000 bytes and more,
    // hits the failure.
    WriteFile(root + "/b/large.txt", std::string(40000, 'x') + kUrl); // its reads fail
    WriteFile(root + "/c/fine.txt", kUrl);
    std::filesystem::create_directories(root + "/d");
    ASSERT_EQ(::symlink("nowhere", (root + "/d/broken.htm").c_str()), 0);
    Create();
    fs.denyOpen = "denied.txt";
    fs.failReadsPast = 20000;
    EditDisk()->setText(QString::fromStdString(root));
    Main().show();
    struct Case
    {
        const char* file;
        const char* reason; // what the status line shows for it
    };
    const Case cases[] = {
        {"/a/denied.txt", "Could not be read: Permission denied"},
        {"/b/large.txt", "Could not be read: Input/output error"},
        {"/c/fine.txt", ""},
        {"/d/broken.htm", "Could not be read: No such file or directory"},
    };
    // Read on the window's thread and by reading threads alike.
    for (unsigned jobs : {1u, 2u}) {
        // One job reads on the window's thread; two use reading threads.
        Main().SetScanJobs(jobs);
        StartWithOk();
        ASSERT_EQ(Main().Results().Count(), 4) << jobs;
        for (int i = 0; i < 4; ++i) {
            // Each row is matched to its case by path.
            const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) {
                return Main().Results().Text(i) == root + k.file;
            });
            ASSERT_NE(c, std::end(cases)) << Main().Results().Text(i);
            const std::string what = std::to_string(jobs) + " " + c->file;
            ListBoxFiles()->setCurrentIndex(Main().Results().index(i));
            // The status line shows the reason for an unreadable entry and nothing for a readable
            // one.
            EXPECT_EQ(StaticText1()->text().toStdString(), c->reason) << what;
            // The entry's tooltip: its path, and why when it could not be read.
            const QString tip = QTextDocumentFragment::fromHtml(
                                    Main().Results().index(i).data(Qt::ToolTipRole).toString())
                                    .toPlainText();
            // A readable entry has no tooltip; an unreadable one shows its path, a line feed and
            // the reason.
            EXPECT_EQ(tip.toStdString(),
                      *c->reason ? root + c->file + "\n" + c->reason : std::string())
                << what;
        }
        // A new Start empties the list and the status line with it.
        ListBoxFiles()->setCurrentIndex(Main().Results().index(0));
        // The status line must hold a reason before the new Start, for its clearing to be seen.
        ASSERT_FALSE(StaticText1()->text().isEmpty());
        Options().SetNextModalResult(2);
        Main().SpdBtnStartClick();
        EXPECT_EQ(StaticText1()->text(), "");
    }
    EXPECT_TRUE(errors.empty());
}

// Selecting a file reads it again and lists its addresses without their schemes, in sorted order,
// kept only when they contain the substring the field holds at that moment.
TEST_F(GuiTest, SelectingAFileShowsItsUrlsWithTheSubstringAsItStands)
{
    WriteFile(dir.file("a.txt"), "http://one.example/x\nhttps://two.test/y\nftp://three.example/z");
    WriteFile(dir.file("b.txt"), "see http://b.example/\nhere");
    const std::string gone = dir.file("gone.txt");
    Create();
    Main().show();
    ListResults(Main(), {dir.file("a.txt"), dir.file("b.txt"), "!" + gone});
    struct Case
    {
        int row;
        const char* substring;
        QStringList urls;
    };
    // "three.example/z" comes before "two.test/y" because the list is sorted; an unreadable file
    // gives an empty list and no error.
    const Case cases[] = {
        {0, "", {"one.example/x", "three.example/z", "two.test/y"}},
        {0, "example", {"one.example/x", "three.example/z"}},
        {0, "nowhere", {}},
        {1, "", {"b.example/"}},
        {2, "", {}}, // unreadable: an empty view, no message
    };
    for (const Case& c : cases) {
        EditURLmask()->setText(QString::fromLatin1(c.substring));
        // A click on the entry, selected already or not.
        QTest::mouseClick(ListBoxFiles()->viewport(), Qt::LeftButton, {},
                          ListBoxFiles()->visualRect(Main().Results().index(c.row)).center());
        // The URL list as shown after the click.
        QStringList shown;
        for (int i = 0; i < ListBoxURLs()->count(); ++i) shown << ListBoxURLs()->item(i)->text();
        EXPECT_EQ(shown, c.urls) << c.row << " '" << c.substring << "'";
    }
    // The keyboard moves the selection and fills the view as a click does.
    EditURLmask()->clear();
    ListBoxFiles()->setFocus();
    ListBoxFiles()->setCurrentIndex(Main().Results().index(0));
    // Down selects b.txt, whose one address replaces the list; Up brings back a.txt's three.
    QTest::keyClick(ListBoxFiles(), Qt::Key_Down);
    ASSERT_EQ(ListBoxURLs()->count(), 1);
    EXPECT_EQ(ListBoxURLs()->item(0)->text(), "b.example/");
    QTest::keyClick(ListBoxFiles(), Qt::Key_Up);
    EXPECT_EQ(ListBoxURLs()->count(), 3);
    EXPECT_TRUE(errors.empty());

    // A new Start leaves the view as it was until another entry is selected.
    EditDisk()->setText(QString::fromStdString(dir.file("no such folder")));
    // The folder does not exist, so this Start lists nothing.
    StartWithOk();
    EXPECT_EQ(Main().Results().Count(), 0);
    // The URL list still holds a.txt's three addresses from before the Start.
    EXPECT_EQ(ListBoxURLs()->count(), 3);
}

// Each selection opens the selected file exactly once, including a click on the entry that is
// already selected and a move made with the keyboard.
TEST_F(GuiTest, AClickReadsTheSelectedFileOnce)
{
    WriteFile(dir.file("a.txt"), "http://a.example/\n");
    WriteFile(dir.file("b.txt"), "http://b.example/\n");
    struct CountingFs : FileAccess
    {
        // Opens counted by the exact path passed.
        std::map<std::string, int> opens;
        int open(const char* path, int flags, mode_t mode) override
        {
            ++opens[path];
            return FileAccess::open(path, flags, mode);
        }
    } counting;
    Create(&counting);
    Main().show();
    ListResults(Main(), {dir.file("a.txt"), dir.file("b.txt")});
    const auto click = [&](int row) {
        QTest::mouseClick(ListBoxFiles()->viewport(), Qt::LeftButton, {},
                          ListBoxFiles()->visualRect(Main().Results().index(row)).center());
    };
    click(1); // changes the selection
    EXPECT_EQ(counting.opens[dir.file("b.txt")], 1);
    click(1); // the entry already selected: read again, once
    EXPECT_EQ(counting.opens[dir.file("b.txt")], 2);
    click(0);
    EXPECT_EQ(counting.opens[dir.file("a.txt")], 1);
    QTest::keyClick(ListBoxFiles(), Qt::Key_Down);
    // Down from row 0 selects b.txt and opens it for the third time.
    EXPECT_EQ(counting.opens[dir.file("b.txt")], 3);
    ASSERT_EQ(ListBoxURLs()->count(), 1);
    EXPECT_EQ(ListBoxURLs()->item(0)->text(), "b.example/");
}

// The first arrow key in the list selects the focused entry, however the list got the focus; the
// focused entry wears a frame; Shift+F10 and the Menu key open the popup menu under it.
TEST_F(GuiTest, ResultsListKeyboard)
{
    WriteFile(dir.file("a.txt"), "http://a.example/\n");
    WriteFile(dir.file("b.txt"), "http://b.example/\n");
    Create();
    Main().show();
    QApplication::setActiveWindow(&Main());
    auto* menu = Main().findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    ASSERT_NE(menu, nullptr);
    // Returns the first selected row, or -1 when nothing is selected.
    const auto selectedRow = [this] {
        const QModelIndexList rows = ListBoxFiles()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.constFirst().row();
    };
    // The first arrow press selects the focused entry, however the list got the focus; the
    // next one moves on.
    struct Case
    {
        const char* what;
        Qt::FocusReason reason;
        Qt::Key key;
    };
    const Case cases[] = {
        {"Tab into the list, Down", Qt::TabFocusReason, Qt::Key_Down},
        {"Tab into the list, Up", Qt::TabFocusReason, Qt::Key_Up},
        {"focus from elsewhere, Down", Qt::OtherFocusReason, Qt::Key_Down},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh list with nothing selected and the focus outside it.
        Main().ClearResults();
        EditURLmask()->setFocus();
        ListResults(Main(), {dir.file("a.txt"), dir.file("b.txt"), dir.file("c.txt")});
        ListBoxFiles()->setFocus(c.reason);
        ASSERT_TRUE(ListBoxFiles()->hasFocus()) << c.what;
        ASSERT_EQ(selectedRow(), -1) << c.what;
        QTest::keyClick(ListBoxFiles(), c.key);
        // Even Up selects row 0, the entry that has the focus, rather than moving off it.
        EXPECT_EQ(selectedRow(), 0) << c.what;
        ASSERT_EQ(ListBoxURLs()->count(), 1) << c.what;
        EXPECT_EQ(ListBoxURLs()->item(0)->text(), "a.example/") << c.what;
        QTest::keyClick(ListBoxFiles(), Qt::Key_Down);
        EXPECT_EQ(selectedRow(), 1) << c.what;
        EXPECT_EQ(ListBoxURLs()->item(0)->text(), "b.example/") << c.what;
    }

    // The focused entry wears a frame in its text colour (white on the highlight), whatever the
    // style draws: its edges hold more of that colour than without the focus.
    const QRect row = ListBoxFiles()->visualRect(Main().Results().index(1));
    // Counts white pixels on the row's top line, bottom line and right column.
    const auto onEdges = [&row](const QImage& image) {
        const QColor white(255, 255, 255);
        return CountColour(image, QRect(row.left(), row.top(), row.width(), 1), white) +
               CountColour(image, QRect(row.left(), row.bottom(), row.width(), 1), white) +
               CountColour(image, QRect(row.right(), row.top(), 1, row.height()), white);
    };
    const int focused = onEdges(ListBoxFiles()->viewport()->grab().toImage());
    EditURLmask()->setFocus();
    const int unfocused = onEdges(ListBoxFiles()->viewport()->grab().toImage());
    // The focus frame adds more than 20 white pixels to those edges.
    EXPECT_GT(focused, unfocused + 20);

    // Shift+F10 opens the popup menu as the Menu key does, under the focused entry.
    ListBoxFiles()->setFocus();
    // The global position of the bottom-left corner of row 1, the row that has the focus after the
    // loop above.
    const QPoint entry = ListBoxFiles()->viewport()->mapToGlobal(row.bottomLeft());
    for (const char* how : {"Shift+F10", "Menu key"}) {
        menu->hide();
        if (std::string(how) == "Shift+F10") {
            QTest::keyClick(ListBoxFiles(), Qt::Key_F10, Qt::ShiftModifier);
        } else {
            // A keyboard context-menu event, as the Menu key sends it.
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                  ListBoxFiles()->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(ListBoxFiles(), &key);
        }
        EXPECT_TRUE(menu->isVisible()) << how;
        // The menu opens within two pixels of the focused row's bottom edge, not where the event
        // said.
        EXPECT_LE(std::abs(menu->pos().y() - entry.y()), 2) << how;
        EXPECT_EQ(selectedRow(), 1) << how << ": the selection stays";
    }
    menu->hide();
    // F10 without Shift does not open the menu.
    QTest::keyClick(ListBoxFiles(), Qt::Key_F10);
    EXPECT_FALSE(menu->isVisible()) << "F10 alone";
}

// The label shows the path of the entry under the pointer, and nothing when the pointer is below
// the last entry.
TEST_F(GuiTest, LabelFileNameFollowsThePointer)
{
    Create();
    Main().show();
    ListResults(Main(), {"/a/one.txt", "/b/two.txt"});
    // Sends a move with no buttons pressed straight to the list's viewport.
    const auto move = [this](QPoint at) {
        QMouseEvent event(QEvent::MouseMove, at, ListBoxFiles()->viewport()->mapToGlobal(at),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ListBoxFiles()->viewport(), &event);
    };
    const QRect second = ListBoxFiles()->visualRect(Main().Results().index(1));
    move(second.center());
    EXPECT_EQ(LabelFileName()->text(), "/b/two.txt");
    move(QPoint(5, second.bottom() + 20));
    EXPECT_EQ(LabelFileName()->text(), "") << "below the last entry";
    move(second.center());
    // Leaving sideways sends the list nothing: the last path stays.
    QMouseEvent away(QEvent::MouseMove, QPoint(5, 5), EditDisk()->mapToGlobal(QPoint(5, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The move goes to another widget, so the label keeps the last path.
    QCoreApplication::sendEvent(EditDisk(), &away);
    EXPECT_EQ(LabelFileName()->text(), "/b/two.txt");
}

// The list scrolls to new entries only while it is scrolled to the end and no entry is selected.
TEST_F(GuiTest, ListFollowsNewResultsUntilTheUserMovesIt)
{
    Create();
    Main().show();
    // Two hundred entries, appended one at a time.
    for (int i = 0; i < 200; ++i) ListResults(Main(), {"/f" + std::to_string(i)});
    QScrollBar* bar = ListBoxFiles()->verticalScrollBar();
    // Lets the view lay itself out, so the scroll bar has its range.
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    ListResults(Main(), {"/new1", "/new2"});
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the end: follows";
    bar->setValue(3);
    ListResults(Main(), {"/new3"});
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 3) << "scrolled up: stays";
    bar->setValue(bar->maximum());
    // Selecting row 150 may scroll the list, so the position kept is the one after the selection.
    ListBoxFiles()->setCurrentIndex(Main().Results().index(150));
    const int kept = bar->value();
    ListResults(Main(), {"/new4", "/new5", "/new6"});
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), kept) << "an entry selected: stays";
}

namespace {
// Two addresses, one http and one https, each after a word on its own line.
std::string Urls2File(const std::string& a, const std::string& b)
{
    return "x http://" + a + "\ny https://" + b + "\n";
}
} // namespace

// The text export writes one path per CRLF line, unreadable entries included; the HTML export
// writes, for each listed file, a paragraph with its path and a list of its addresses as links.
TEST_F(GuiTest, ExportsWriteTheListAsTextAndAsLinks)
{
    const std::string one = dir.file("one.txt"), amp = dir.file("R&D <notes>.txt"),
                      script = dir.file("<script>alert('x')</script>.htm"),
                      nested = dir.file("nested.txt"), other = dir.file("other.txt"),
                      schemes = dir.file("schemes.txt");
    WriteFile(one, Urls2File("a.example/1", "b.example/2"));
    WriteFile(amp, "http://q.example/?a=1&b='2'\n");
    WriteFile(script, "http://s.example/it's\n");
    WriteFile(nested, "http://go.example/to=ftp://inner.example/f\n");
    WriteFile(other, "gopher://far.example/\n");
    WriteFile(schemes, "HTTPS://keep.example/s\n<ftp://files.example.net/pub/>\n"
                       "javascript://run.example/x\n");
    Create();
    struct Case
    {
        const char* what;
        std::vector<std::string> listed;
        bool html;
        std::string expected;
    };
    // The fixed start and end of every HTML export.
    const std::string head = "<html><head><meta charset=\"utf-8\"></head><body>\r\n",
                      tail = "</body></html>\r\n";
    // A link to `t`, with the scheme it keeps (http when none is given).
    const auto li = [](const std::string& t, const std::string& scheme = "http") {
        // The link shows the address without its scheme, and the href puts the scheme back in
        // front.
        return "<li><a href=\"" + scheme + "://" + t + "\" target=\"_blank\">" + t +
               "</a></li>\r\n";
    };
    // Opens a file's paragraph and its list; each case closes the list itself.
    const auto p = [](const std::string& path) { return "<p>" + path + "</p><ul>\r\n"; };
    const Case cases[] = {
        {"empty text", {}, false, ""},
        {"two entries as text", {one, "!" + amp}, false, one + "\r\n" + amp + "\r\n"},
        {"empty page", {}, true, head + tail},
        {"one file with two texts: six lines",
         {one},
         true,
         head + p(one) + li("a.example/1") + li("b.example/2", "https") + "</ul>\r\n" + tail},
        {"a text holding :// is cut after it, with the scheme before that; another gets http",
         {nested, other},
         true,
         head + p(nested) + li("inner.example/f", "ftp") + "</ul>\r\n" + p(other) +
             li("far.example/") + "</ul>\r\n" + tail},
        {"https and ftp are kept in any letter case, javascript is linked with http",
         {schemes},
         true,
         head + p(schemes) + li("files.example.net/pub/", "ftp") + li("keep.example/s", "https") +
             li("run.example/x") + "</ul>\r\n" + tail},
        {"& < > \" ' are escaped everywhere",
         {amp, script},
         true,
         head + p(dir.file("R&amp;D &lt;notes&gt;.txt")) + li("q.example/?a=1&amp;b=&#39;2&#39;") +
             "</ul>\r\n" + p(dir.file("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;.htm")) +
             li("s.example/it&#39;s") + "</ul>\r\n" + tail},
        {"a file gone since the scan keeps its paragraph",
         {dir.file("gone.txt")},
         true,
         head + p(dir.file("gone.txt")) + "</ul>\r\n" + tail},
    };
    for (const Case& c : cases) {
        Main().ClearResults();
        ListResults(Main(), c.listed);
        const std::string out = dir.file("out");
        // An output left by a case before would otherwise be read for this one.
        std::filesystem::remove(out + (c.html ? ".htm" : ".txt"));
        TSaveDialog::SetNextFileName(QString::fromStdString(out)); // the extension is added
        if (c.html)
            Main().SaveHtmlClick();
        else
            Main().SaveTextClick();
        // The addresses come sorted by their text after the scheme, as "files.example.net" before
        // "keep.example" shows.
        EXPECT_EQ(ReadFile(out + (c.html ? ".htm" : ".txt")), c.expected) << c.what;
    }
    // Cancel writes nothing; the substring as it stands applies to the HTML export.
    Main().ClearResults();
    ListResults(Main(), {one});
    // An empty name is a cancelled dialog: nothing is written.
    TSaveDialog::SetNextFileName(QString());
    Main().SaveTextClick();
    EditURLmask()->setText(QStringLiteral("b.example"));
    TSaveDialog::SetNextFileName(QString::fromStdString(dir.file("sub.html")));
    // A name typed with ".html" is kept as given.
    Main().SaveHtmlClick();
    EXPECT_EQ(ReadFile(dir.file("sub.html")),
              head + p(one) + li("b.example/2", "https") + "</ul>\r\n" + tail);
    EXPECT_TRUE(errors.empty());
}

// Each failed export gives one report: a file that cannot be made names its path, and a failed
// write says "Stream write error."
TEST_F(GuiTest, ExportFailuresAreReported)
{
    Create();
    ListResults(Main(), {"/a", "/b"});
    const std::string missing = dir.file("no/such/folder/list.txt");
    const std::string denied = dir.file("denied.txt");
    // A name that leads to /dev/full, whose every write fails for want of room.
    const std::string full = dir.file("full.htm");
    // Writes through this link go to /dev/full, so opening succeeds and every write then fails.
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    struct Case
    {
        const char* what;
        std::string file;
        bool html;
        QString error;
    };
    const Case cases[] = {
        {"missing folder", missing, false,
         QString::fromStdString("Cannot create file " + missing + ".")},
        {"missing folder, html", missing, true,
         QString::fromStdString("Cannot create file " + missing + ".")},
        {"no write permission", denied, false,
         QString::fromStdString("Cannot create file " + denied + ".")},
        {"a full disk", full, false, QStringLiteral("Stream write error.")},
        {"a full disk, html", full, true, QStringLiteral("Stream write error.")},
    };
    // Opening any file named "denied.txt" is refused.
    fs.denyOpen = "denied.txt";
    for (const Case& c : cases) {
        // Errors are cleared so each case counts only its own report.
        errors.clear();
        TSaveDialog::SetNextFileName(QString::fromStdString(c.file));
        // The handlers run as the menu runs them: an error goes to the error report.
        (c.html ? SaveHtml() : SaveText())->trigger();
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0], c.error) << c.what;
    }
    // The refused open made no file.
    EXPECT_FALSE(std::filesystem::exists(denied));
}

namespace {

// What the save dialog showed when it opened, as a user sees it.
struct ShownSaveDialog
{
    QStringList filterLabels; // the entries of its file type box
    QStringList patterns;     // the patterns of the files it lists
    QString proposed;         // the name in its file name field
};

// Answers the next save dialog once it is open: records what it shows, then types `typed` and
// presses Save (Cancel when `typed` is empty).
void AnswerSaveDialog(ShownSaveDialog* shown, const QString& typed, int tries = 1000)
{
    // The timer goes off inside the save dialog's own loop; when no modal dialog is up yet, the
    // answer is tried again at the next turn, up to tries times.
    QTimer::singleShot(0, [shown, typed, tries] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) { // not open yet
            if (tries > 0) AnswerSaveDialog(shown, typed, tries - 1);
            return;
        }
        const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // Each label in the file type box, in its order.
        for (int i = 0; types && i < types->count(); ++i) shown->filterLabels << types->itemText(i);
        // The patterns the dialog uses to pick the files it lists.
        if (const auto* model = dialog->findChild<QFileSystemModel*>())
            shown->patterns = model->nameFilters();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name) shown->proposed = name->text();
        // With nothing to type, or no name field found, the dialog is cancelled.
        if (typed.isEmpty() || !name) return dialog->reject();
        dialog->selectFile(typed);               // as typed into its name field
        // QDialog::accept is public and virtual, so this call runs the file dialog's own accept
        // and its checks.
        static_cast<QDialog*>(dialog)->accept(); // Save, with the file dialog's own checks
    });
}

} // namespace

// The real save dialog shows one label per export, lists the files of its own pattern and proposes
// the last name saved, given its own extension unless it already has one of this dialog's.
TEST_F(GuiTest, SaveDialogShowsOneLabelAndProposesItsOwnExtension)
{
    Create();
    Main().show();
    ListResults(Main(), {"/a/one.txt"});
    // No name is queued, so the real dialog opens each time.
    TSaveDialog::SetNextFileName(std::nullopt);
    struct Step
    {
        bool html;
        QString typed; // in the folder of the test; empty: Cancel
        QStringList labels;
        QStringList patterns;
        QString proposed;
        const char* written; // the file saved, if any
    };
    const QStringList text{QStringLiteral("Text files (*.txt)")};
    const QStringList html{QStringLiteral("Text files (*.htm)")};
    const QString found = QString::fromStdString(dir.file("found"));
    const QString list = QString::fromStdString(dir.file("list"));
    // The HTML dialog's label says *.htm while it lists *.html files; a name of either kind is
    // kept as it is.
    const Step steps[] = {
        {true, found, html, {"*.html"}, "", "found.htm"},
        // The name comes back with the extension of the dialog that shows it.
        {false, found + ".txt", text, {"*.txt"}, "found.txt", "found.txt"},
        {true, QString(), html, {"*.html"}, "found.htm", nullptr},
        {true, list + ".html", html, {"*.html"}, "found.htm", "list.html"},
        {true, QString(), html, {"*.html"}, "list.html", nullptr}, // .html is the dialog's too
        {false, QString(), text, {"*.txt"}, "list.txt", nullptr},
    };
    for (const Step& s : steps) {
        ShownSaveDialog shown;
        AnswerSaveDialog(&shown, s.typed);
        if (s.html)
            Main().SaveHtmlClick();
        else
            Main().SaveTextClick();
        const std::string what = std::string(s.html ? "html " : "text ") + s.typed.toStdString() +
                                 " " + s.proposed.toStdString();
        EXPECT_EQ(shown.filterLabels, s.labels) << what;
        EXPECT_EQ(shown.patterns, s.patterns) << what;
        EXPECT_EQ(shown.proposed, s.proposed) << what;
        if (s.written) {
            EXPECT_TRUE(std::filesystem::exists(dir.file(s.written))) << what;
        }
    }
    EXPECT_TRUE(errors.empty());

    // The name proposed after another: kept when it is of this dialog, else given its extension.
    struct Case
    {
        const char* last;
        const char* filter;
        const char* extension;
        const char* proposed;
    };
    // Only the last extension is replaced, a dot in a folder name is not taken for one, and an
    // existing htm or html in any letter case is kept.
    const Case cases[] = {
        {"/d/found.htm", "Text files (*.txt)|*.txt", "txt", "/d/found.txt"},
        {"/d/found.txt", "Text files (*.htm)|*.html", "htm", "/d/found.htm"},
        {"/d/found.HTML", "Text files (*.htm)|*.html", "htm", "/d/found.HTML"},
        {"/d/found.HTM", "Text files (*.htm)|*.html", "htm", "/d/found.HTM"},
        {"/d/list.tar.htm", "Text files (*.txt)|*.txt", "txt", "/d/list.tar.txt"},
        {"/d.x/found", "Text files (*.txt)|*.txt", "txt", "/d.x/found.txt"},
        {"", "Text files (*.txt)|*.txt", "txt", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSaveDialog::ProposedName(QString::fromUtf8(c.last), QString::fromUtf8(c.filter),
                                            QString::fromUtf8(c.extension))
                      .toStdString(),
                  c.proposed)
            << c.last << " " << c.filter;
}

// The command-line scanner's text and HTML exports must match the window's, byte for byte, for the
// same tree, store and substring.
TEST_F(GuiTest, ScannerExportsAreTheWindowsExports)
{
    const std::string root = MakeTree(4);
    WriteFile(root + "/d0/R&D <x>.txt", "http://q.example/?a=1&b=2 ftp://f.example/\n");
    ASSERT_EQ(::symlink("nowhere", (root + "/d1/broken.htm").c_str()), 0);
    Create();
    EditDisk()->setText(QString::fromStdString(root));
    EditURLmask()->setText(QStringLiteral("example"));
    StartWithOk();
    // Six entries: the four tree files, the file with the escaped name and the broken link.
    ASSERT_EQ(Main().Results().Count(), 6);
    TSaveDialog::SetNextFileName(QString::fromStdString(dir.file("window.txt")));
    Main().SaveTextClick();
    TSaveDialog::SetNextFileName(QString::fromStdString(dir.file("window.htm")));
    Main().SaveHtmlClick();

    int status = -1;
    // The scanner's exit status must be 0, and its output is discarded.
    RunCommand(std::string("'") + FERRET_SCAN_EXE + "' --templates '" + storePath +
                   "' --substring example --text '" + dir.file("scan.txt") + "' --html '" +
                   dir.file("scan.htm") + "' '" + root + "' >/dev/null 2>&1",
               &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(dir.file("scan.txt")), ReadFile(dir.file("window.txt")));
    EXPECT_EQ(ReadFile(dir.file("scan.htm")), ReadFile(dir.file("window.htm")));
    EXPECT_NE(ReadFile(dir.file("window.htm")).find("R&amp;D &lt;x&gt;.txt"), std::string::npos);
}

namespace {
// A disk that takes a millisecond for every read past a file's first block.
struct SlowDisk : FileAccess
{
    // Atomic, because reads may run on reading threads.
    std::atomic<int> slowReads{0};
    ssize_t pread(int fd, void* buf, size_t count, off_t offset) override
    {
        // Only reads past a file's first block are slowed, so small files stay fast.
        if (offset > 0) {
            ++slowReads;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return FileAccess::pread(fd, buf, count, offset);
    }
};
} // namespace

// The window keeps handling input while a large file is read, with the status line naming that
// file, and Stop ends the read within a couple of blocks.
TEST_F(GuiTest, WindowAnswersInsideALargeFileAndStopEndsItsRead)
{
    const std::string root = dir.file("tree");
    WriteFile(root + "/small.txt", kUrl);
    // About 600 blocks, with an address only at the very end.
    WriteFile(root + "/big.bin", std::string(600 * kUrlBlockStride, 'x') + kUrl);
    SlowDisk disk;
    forms.reset();
    Create(&disk);
    EditDisk()->setText(QString::fromStdString(root));

    // Input is handled all through the large file: no gap of a third of its read. The status
    // names the large file while it is read, also when the walk has gone on to small files.
    for (int i = 0; i < 10; ++i) WriteFile(root + "/small" + std::to_string(i) + ".txt", "x");
    std::vector<std::chrono::steady_clock::time_point> ticks;
    int namedBig = 0;
    QTimer ticker;
    // Each tick records its time and whether the status line named the large file.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ticks.push_back(std::chrono::steady_clock::now());
        namedBig += StaticText1()->text().endsWith(QStringLiteral("big.bin"));
    });
    // The ticker starts from inside the walk and ticks every 5 ms.
    StartWithOk([&] { ticker.start(5); });
    ticker.stop();
    // The large file was read almost entirely past its first block, at about one millisecond per
    // read.
    ASSERT_GE(disk.slowReads, 590);
    ASSERT_GE(ticks.size(), 2u);
    std::chrono::steady_clock::duration gap{};
    for (std::size_t i = 1; i < ticks.size(); ++i) gap = std::max(gap, ticks[i] - ticks[i - 1]);
    // No gap of 200 ms or more, about a third of the read's 600 ms or more.
    EXPECT_LT(gap, std::chrono::milliseconds(200));
    EXPECT_GT(namedBig, int(ticks.size()) / 2) << "of " << ticks.size() << " ticks";
    // Two entries: small.txt and big.bin; the other small files hold no address.
    EXPECT_EQ(Main().Results().Count(), 2);

    // Stop during the large file ends its read at once; it is not listed.
    int readsAtStop = -1;
    disk.slowReads = 0;
    QTimer stopper;
    // Presses Stop once, after 50 slow reads of the large file.
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (disk.slowReads < 50 || readsAtStop >= 0) return;
        readsAtStop = disk.slowReads;
        Main().SpdBtnStartClick(); // Stop
    });
    StartWithOk([&] { stopper.start(2); });
    stopper.stop();
    ASSERT_GE(readsAtStop, 50);
    // At most two reads come after Stop.
    EXPECT_LE(disk.slowReads, readsAtStop + 2);
    for (int i = 0; i < Main().Results().Count(); ++i)
        EXPECT_FALSE(Main().Results().Text(i).ends_with("big.bin"));
    EXPECT_EQ(SpdBtnStart()->text(), "Start");
}

// The deep-scan choice is kept in Ferret.ini beside the group store, never in the store, and comes
// back when the windows are made again.
TEST_F(GuiTest, DeepScanChoiceIsRememberedBesideTheStoreNotInIt)
{
    Create();
    const std::string store = ReadFile(storePath);
    auto* deep = Child<QCheckBox>(Options(), "CheckBoxDeep");
    EXPECT_FALSE(deep->isChecked()) << "off when nothing was remembered";
    // The box is placed beside OK and Cancel, at a fixed position.
    EXPECT_EQ(deep->geometry(), QRect(280, 350, 90, 17)) << "beside OK and Cancel";
    QTest::mouseClick(deep, Qt::LeftButton);
    EXPECT_TRUE(Options().DeepScan());
    EXPECT_EQ(ReadFile(dir.file("Ferret.ini")), "[Scan]\r\nDeep=1\r\n");
    EXPECT_EQ(ReadFile(storePath), store) << "the group store holds groups only";

    // New windows read the choice back from Ferret.ini.
    forms.reset();
    Create();
    EXPECT_TRUE(Child<QCheckBox>(Options(), "CheckBoxDeep")->isChecked()) << "remembered";

    // A settings file that cannot be written: the user hears of it, the choice holds for now.
    fs.failRename = true;
    // The box is unticked while renames fail, so the settings file cannot be replaced.
    Child<QCheckBox>(Options(), "CheckBoxDeep")->setChecked(false);
    fs.failRename = false;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), "Unable to write to " + dir.file("Ferret.ini") + ".");
    // The choice still holds for the current windows, although it could not be saved.
    EXPECT_FALSE(Options().DeepScan());
    EXPECT_EQ(ReadFile(dir.file("Ferret.ini")), "[Scan]\r\nDeep=1\r\n");
}

// A deep scan also lists files found inside compressed ones, and selecting such an entry shows the
// addresses found inside.
TEST_F(GuiTest, ADeepScanListsWhatCompressedFilesHoldAndShowsTheirUrls)
{
    const std::string root = dir.file("tree");
    WriteFile(root + "/plain.txt", "http://plain.example/a\n");
    WriteFile(root + "/notes.txt", "nothing here\n");
    int status = -1;
    // The shell writes two addresses into a gzip file next to plain.txt.
    RunCommand("printf 'see http://packed.example/b\\nand ftp://packed.example/c\\n' | gzip > '" +
                   root + "/notes.txt.gz'",
               &status);
    ASSERT_EQ(status, 0);
    Create();
    Main().show();
    EditDisk()->setText(QString::fromStdString(root));
    // Sorted, so the check does not depend on the walk's order.
    const auto listed = [&] {
        std::vector<std::string> paths = ResultPaths();
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    // Clicks each row with this path and collects the URL list shown after each click.
    const auto urlsOf = [&](const std::string& path) {
        QStringList shown;
        for (int i = 0; i < Main().Results().Count(); ++i) {
            if (Main().Results().Text(i) != path) continue;
            QTest::mouseClick(ListBoxFiles()->viewport(), Qt::LeftButton, {},
                              ListBoxFiles()->visualRect(Main().Results().index(i)).center());
            for (int u = 0; u < ListBoxURLs()->count(); ++u)
                shown << ListBoxURLs()->item(u)->text();
        }
        return shown;
    };

    StartWithOk();
    // Without a deep scan, the compressed file's raw bytes hold no address.
    EXPECT_EQ(listed(), std::vector<std::string>{root + "/plain.txt"}) << "raw bytes by default";

    Child<QCheckBox>(Options(), "CheckBoxDeep")->setChecked(true);
    StartWithOk();
    EXPECT_EQ(listed(), (std::vector<std::string>{root + "/notes.txt.gz", root + "/plain.txt"}));
    EXPECT_EQ(urlsOf(root + "/notes.txt.gz"),
              (QStringList{"packed.example/b", "packed.example/c"}));
    TSaveDialog::SetNextFileName(QString::fromStdString(dir.file("deep.htm")));
    Main().SaveHtmlClick();
    EXPECT_NE(ReadFile(dir.file("deep.htm")).find("packed.example/c"), std::string::npos)
        << "the export shows what the deep scan found";

    // The choice of the run that filled the list decides how its files are read again.
    Child<QCheckBox>(Options(), "CheckBoxDeep")->setChecked(false);
    // Unticked after the run, but the list was filled by a deep run, so the file is still read
    // deep.
    EXPECT_EQ(urlsOf(root + "/notes.txt.gz"),
              (QStringList{"packed.example/b", "packed.example/c"}));
    EXPECT_TRUE(errors.empty());
}

namespace {
// A disk that runs a hook when the walk opens a file of a chosen name (on the window's thread,
// before the open), refuses one name, fails the reads of another past its first block, and
// knows which files are open.
struct HookDisk : FileAccess
{
    // Hooks are looked up by the exact entry name.
    std::map<std::string, std::function<void()>> hooks; // run as the walk meets the name
    std::vector<std::string> met;                       // the names the walk met, in order
    // Guards open, which reading threads may touch.
    std::mutex mutex;
    std::map<int, std::string> open; // descriptor -> name, for files only

    // Names starting with "." are left out; the hook runs before the entry is returned to the
    // walk.
    dirent* readdir(DIR* dir) override
    {
        dirent* entry = FileAccess::readdir(dir);
        if (entry && entry->d_name[0] != '.') {
            met.push_back(entry->d_name);
            if (auto hook = hooks.find(entry->d_name); hook != hooks.end()) hook->second();
        }
        return entry;
    }
    int openat(int dirfd, const char* path, int flags, mode_t mode) override
    {
        const std::string name = path;
        if (name == "denied.txt") {
            errno = EACCES;
            return -1;
        }
        const int fd = FileAccess::openat(dirfd, path, flags, mode);
        // Folders are not recorded, only files.
        if (fd >= 0 && !(flags & O_DIRECTORY)) {
            std::lock_guard<std::mutex> lock(mutex);
            open[fd] = name;
        }
        return fd;
    }
    ssize_t pread(int fd, void* buf, size_t count, off_t offset) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A read at offset 0 goes through, so only reads past the first block of "failing.bin"
            // fail.
            if (offset > 0 && open[fd] == "failing.bin") {
                errno = EIO;
                return -1;
            }
        }
        return FileAccess::pread(fd, buf, count, offset);
    }
    int close(int fd) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The descriptor is forgotten before it is closed.
            open.erase(fd);
        }
        return FileAccess::close(fd);
    }
};
} // namespace

// Reading ahead on 2 or 4 threads must list exactly what the single-threaded walk lists, in the
// same order with the same flags, also when the substring changes and Stop is pressed during the
// walk.
TEST_F(GuiTest, ReadingAheadListsWhatTheSingleThreadedWalkLists)
{
    // Files of one block and of several, addresses with "alpha" and with "beta", a refused
    // file, a file whose read fails, a link cycle, deep folders. None is large: Stop lets a
    // small file in flight be read to its end, as the single-threaded walk reads the file it
    // is in, so the two walks stopped at the same file list the same.
    const std::string root = dir.file("tree");
    for (int i = 0; i < 120; ++i) {
        // Every fifth file is 100 KiB and more, so it spans several blocks; the others are i
        // bytes.
        std::string body = i % 5 == 0 ? std::string(100 * 1024 + i, 'x') : std::string(i, 'y');
        // i % 3 gives an alpha address, a beta one, or none; for example f3 gets alpha and f4 gets
        // beta.
        if (i % 3 == 0) body += "http://alpha.example/" + std::to_string(i) + "\n";
        if (i % 3 == 1) body += "http://beta.example/" + std::to_string(i) + "\n";
        WriteFile(root + "/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt", body);
    }
    // Two unreadable files: one refused at open, one whose read fails past its first block.
    WriteFile(root + "/d1/denied.txt", kUrl);
    WriteFile(root + "/d2/failing.bin", std::string(100 * 1024, 'z') + kUrl);
    std::string deep = root + "/d3";
    for (int level = 0; level < 30; ++level) deep += "/n" + std::to_string(level);
    WriteFile(deep + "/deep.txt", "ftp://alpha.example/deep\n");
    // The link leads back up to the root, which makes a cycle.
    ASSERT_EQ(::symlink("..", (root + "/d0/up").c_str()), 0);

    HookDisk disk;
    forms.reset();
    Create(&disk);
    EditDisk()->setText(QString::fromStdString(root));
    struct Result
    {
        std::vector<std::string> paths;
        std::vector<bool> unreadable;
        bool operator==(const Result&) const = default;
    };
    // Each scan starts with the substring "alpha", so a change made during an earlier run does not
    // carry over.
    const auto scan = [&](unsigned jobs) {
        EditURLmask()->setText(QStringLiteral("alpha"));
        Main().SetScanJobs(jobs);
        StartWithOk();
        Result r{ResultPaths(), {}};
        for (int i = 0; i < Main().Results().Count(); ++i)
            r.unreadable.push_back(Main().Results().Record(i).Flags & TFileExtInfo::kUnreadable);
        return r;
    };

    // A whole walk, which also gives the order in which the files are visited.
    const Result whole = scan(1);
    // The names met by the first walk, in order, copied before later scans add theirs.
    const std::vector<std::string> order = disk.met;
    ASSERT_GT(order.size(), 120u);
    EXPECT_EQ(scan(4), whole);
    // Both unreadable files are listed even though neither holds "alpha".
    EXPECT_EQ(std::count(whole.unreadable.begin(), whole.unreadable.end(), true), 2);

    // The substring changed a third of the way in, and Stop pressed two thirds of the way in,
    // each as the walk meets a file.
    std::string changeAt = order[order.size() / 3], stopAt;
    // Stop is set on the first file name ("f...") from two thirds of the way on, so a small file
    // is in flight when it is pressed.
    for (std::size_t i = order.size() * 2 / 3; i < order.size() && stopAt.empty(); ++i)
        if (order[i].starts_with("f")) stopAt = order[i];
    ASSERT_FALSE(stopAt.empty());
    // The hooks run on every later scan that meets these names.
    disk.hooks[changeAt] = [&] { EditURLmask()->setText(QStringLiteral("beta")); };
    disk.hooks[stopAt] = [&] { Main().SpdBtnStartClick(); }; // Stop
    const Result stopped = scan(1);
    EXPECT_EQ(scan(2), stopped);
    EXPECT_EQ(scan(4), stopped);
    EXPECT_LT(stopped.paths.size(), whole.paths.size());
    bool betaListed = false;
    for (const std::string& p : stopped.paths)
        betaListed |= ReadFile(p).find("beta.example") != std::string::npos;
    // At least one file listed after the change holds a beta address.
    EXPECT_TRUE(betaListed) << "files visited after the change are checked with the new text";
}

#ifdef FERRET_SCREENSHOTS
// Pictures of the windows for a person to look at (the ferret_screenshots program, not a test):
// FERRET_SCREENSHOT_DIR=folder, default the current folder.
TEST_F(GuiTest, Screenshots)
{
    // Pictures go to FERRET_SCREENSHOT_DIR when it is set, otherwise to the current folder.
    const char* out = std::getenv("FERRET_SCREENSHOT_DIR");
    if (!out) out = ".";
    const std::string root = MakeTree(12);
    ASSERT_EQ(::symlink("nowhere", (root + "/d0/broken.htm").c_str()), 0);
    WriteFile(storePath, "[All Files]\r\nMode=0\r\n*=0\r\n[Web pages]\r\nMode=0\r\n*.htm*=Pages I "
                         "wrote\r\n*.txt=0\r\n*.pdf=0\r\n");
    Create();
    Main().show();
    EditDisk()->setText(QString::fromStdString(root));
    EditURLmask()->setText(QStringLiteral("example"));
    StartWithOk();
    ListBoxURLs()->addItems({QStringLiteral("example.org/page here")});
    Main().grab().save(QString::fromLatin1(out) + "/main.png");
    Main().ShowTipsPage(2);
    Main().grab().save(QString::fromLatin1(out) + "/main-tips.png");
    ComboBoxTemplates()->setEditText(QStringLiteral("Web pages"));
    Options().LoadGroup("Web pages");
    Options().URLSubstring = QStringLiteral("example");
    Options().SetNextModalResult(2);
    Options().ShowModal();
    Options().grab().save(QString::fromLatin1(out) + "/options.png");
}
#endif

#include "MainWindowTest.moc"
