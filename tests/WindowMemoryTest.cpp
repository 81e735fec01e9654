// The main window's memory between runs (Ferret.ini beside the store), the folder picker of the
// drive field, and the summary a finished scan leaves. Each test has a store folder of its own.
#include "forms/WindowMemory.h"
#include "base/SettingsFile.h"
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "forms/Options.h"
#include "tests/FailingFs.h"
#include "tests/FormsTest.h"
#include "tests/TestUtil.h"
#include "widgets/ErrorReport.h"
#include "widgets/FolderDialog.h"
#include "widgets/UpDown.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace ferret;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

class WindowMemoryTest : public ferret::test::FormsTest
{
protected:
    std::string iniPath = dir.file("Ferret.ini");

    void TearDown() override
    {
        FormsTest::TearDown();
        SetNextFolder(std::nullopt);
    }
    // One lifetime of the program's windows begins (the last one, if any, has ended).
    void Start()
    {
        forms.reset();
        Create();
    }
    template <class T>
    T* Child(const char* name)
    {
        return ferret::test::Child<T>(Main(), name);
    }
    QLineEdit* EditDisk() { return Child<QLineEdit>("EditDisk"); }
    QLineEdit* EditURLmask() { return Child<QLineEdit>("EditURLmask"); }
    QListView* ListBoxFiles() { return Child<QListView>("ListBoxFiles"); }
    QLabel* LabelSummary() { return Child<QLabel>("LabelSummary"); }
    QToolButton* SpdBtnBrowse() { return Child<QToolButton>("SpdBtnBrowse"); }
    void ShowMain()
    {
        Main().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    }
    void ScanWithOk(const std::string& folder, std::function<void()> during = {})
    {
        EditDisk()->setText(QString::fromStdString(folder));
        forms->Options().SetNextModalResult(1);
        if (during) QTimer::singleShot(0, &Main(), during);
        Main().SpdBtnStartClick();
    }
};

} // namespace

TEST_F(WindowMemoryTest, WithNothingRememberedTheWindowStartsAsAlways)
{
    Start();
    EXPECT_EQ(EditDisk()->text(), "C:");
    EXPECT_EQ(Child<TUpDown>("UpDownDisk")->Position(), 67);
    EXPECT_EQ(EditURLmask()->text(), "");
    EXPECT_EQ(Main().size(), QSize(624, 499));
    EXPECT_FALSE(Main().PlaceRemembered());
    EXPECT_EQ(EditDisk()->geometry(), QRect(40, 4, 21, 21));
    EXPECT_FALSE(LabelSummary()->isVisible());
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowMemoryTest, WhatTheWindowHeldComesBackAfterARestart)
{
    // Keys of others (the options dialog's, and any a newer version writes) are kept.
    WriteFile(iniPath, "[Scan]\r\nDeep=1\r\nHidden=1\r\n");
    Start();
    ShowMain();
    const QString folder = QString::fromStdString(dir.file(" spaced folder "));
    EditDisk()->setText(folder);
    EditURLmask()->setText(QStringLiteral("\"quoted\" "));
    Main().resize(700, 520);
    Main().move(30, 40);
    Child<QSplitter>("Splitter1")->setSizes({300, 397});
    const QPoint place = Main().pos();
    ASSERT_EQ(ListBoxFiles()->width(), 300);
    Main().close();
    EXPECT_NE(ReadFile(iniPath).find("[Scan]\r\nDeep=1\r\nHidden=1\r\n[Window]\r\n"),
              std::string::npos)
        << ReadFile(iniPath);

    Start();
    EXPECT_EQ(EditDisk()->text(), folder);
    EXPECT_EQ(EditURLmask()->text(), "\"quoted\" ");
    EXPECT_EQ(Main().size(), QSize(700, 520));
    EXPECT_TRUE(Main().PlaceRemembered());
    EXPECT_EQ(Main().pos(), place);
    ShowMain();
    EXPECT_EQ(ListBoxFiles()->width(), 300);
    EXPECT_TRUE(forms->Options().DeepScan());

    // A letter as the spin control writes it brings the spin control along.
    Child<TUpDown>("UpDownDisk")->Step(+1);
    Child<TUpDown>("UpDownDisk")->Step(+1);
    EXPECT_EQ(EditDisk()->text(), "E:");
    Main().close();
    Start();
    EXPECT_EQ(EditDisk()->text(), "E:");
    EXPECT_EQ(Child<TUpDown>("UpDownDisk")->Position(), 69);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowMemoryTest, ValuesThatCannotBeTheWindowsAreLeftOut)
{
    const struct
    {
        const char* lines; // of [Window]
        std::optional<QSize> size;
        std::optional<QPoint> place;
        std::optional<std::string> drive;
        std::optional<int> listWidth;
    } cases[] = {
        {"Width=700\r\nHeight=520\r\nLeft=-5\r\nTop=7\r\nDrive=/x\r\nListWidth=250\r\n",
         QSize(700, 520), QPoint(-5, 7), "/x", 250},
        {"Width=0\r\nHeight=520\r\n", {}, {}, {}, {}},
        {"Width=700\r\n", {}, {}, {}, {}}, // half a size
        {"Width=7e2\r\nHeight=520\r\n", {}, {}, {}, {}},
        {"Width=99999999999\r\nHeight=520\r\n", {}, {}, {}, {}},
        {"Left=12\r\nTop=\r\n", {}, {}, {}, {}},
        {"Drive=\r\nListWidth=-3\r\n", {}, {}, {}, {}},
        {"Drive=\"\"\r\n", {}, {}, {}, {}},
        {"drive = \" /a b \"\r\n", {}, {}, " /a b ", {}},
    };
    for (const auto& c : cases) {
        WriteFile(iniPath, std::string("[Window]\r\n") + c.lines);
        const WindowMemory m = WindowMemory::Read(SettingsFile(iniPath));
        EXPECT_EQ(m.size, c.size) << c.lines;
        EXPECT_EQ(m.place, c.place) << c.lines;
        EXPECT_EQ(m.drive, c.drive) << c.lines;
        EXPECT_EQ(m.listWidth, c.listWidth) << c.lines;
    }
    // Texts that the file could not give back whole are quoted, or not written at all.
    for (const std::string text : {"", " a", "b\t", "\"c\"", "\"", "d\"e", "plain"}) {
        WindowMemory m;
        m.substring = text;
        ASSERT_TRUE(m.Write(SettingsFile(iniPath)));
        EXPECT_EQ(WindowMemory::Read(SettingsFile(iniPath)).substring, text);
    }
    WindowMemory twoLines;
    twoLines.substring = "a\nb";
    twoLines.Write(SettingsFile(iniPath));
    EXPECT_EQ(WindowMemory::Read(SettingsFile(iniPath)).substring, "plain");
}

// Files the window must never write over, whatever happens in a run: their bytes stay as they
// were, and the window starts all the same.
TEST_F(WindowMemoryTest, AFileItCannotTrustIsNeverWritten)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool unreadable;   // the file system refuses to open it
        const char* drive; // what the drive field shows at start-up
    } cases[] = {
        {"garbage", "[Window]\r\nDrive=/g\r\n\x01\x02\xff junk\r\n", false, "/g"},
        {"duplicate sections",
         "[Window]\r\nDrive=/a\r\n[Scan]\r\nDeep=1\r\n[Window]\r\nDrive=/b\r\n", false, "/a"},
        {"duplicate keys", "[Window]\r\nDrive=/c\r\nDrive=/d\r\n", false, "/c"},
        {"a key before any section", "Drive=/e\r\n[Window]\r\n", false, "C:"},
        {"unreadable", "[Window]\r\nDrive=/u\r\n", true, "C:"},
    };
    const std::string tree = dir.file("tree");
    WriteFile(tree + "/a.txt", "http://example.org/\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(iniPath, c.bytes);
        fs.denyOpen = c.unreadable ? "Ferret.ini" : "";
        Start();
        EXPECT_EQ(EditDisk()->text(), QString::fromLatin1(c.drive));
        ShowMain();
        Main().resize(800, 560);
        EditURLmask()->setText(QStringLiteral("example"));
        ScanWithOk(tree);
        EXPECT_EQ(Main().Results().Count(), 1);
        Main().close();
        forms.reset();
        fs.denyOpen.clear();
        EXPECT_EQ(ReadFile(iniPath), c.bytes);
        EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    }
}

TEST_F(WindowMemoryTest, TheFolderPickerFillsTheDriveField)
{
    Start();
    ShowMain();
    const std::string picked = dir.file("picked");
    // The browse button, and the item of the field's own menu (the Menu key reaches it).
    SetNextFolder(QString::fromStdString(picked));
    QTest::mouseClick(SpdBtnBrowse(), Qt::LeftButton);
    EXPECT_EQ(EditDisk()->text().toStdString(), picked);

    EditDisk()->setText(QStringLiteral("D:"));
    SetNextFolder(QString::fromStdString(picked + "2"));
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(2, 2),
                              EditDisk()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(EditDisk(), &menuKey);
    QAction* choose = EditDisk()->findChild<QAction*>(QStringLiteral("ChooseFolder"));
    ASSERT_NE(choose, nullptr);
    choose->trigger();
    EXPECT_EQ(EditDisk()->text().toStdString(), picked + "2");

    SetNextFolder(QString()); // Cancel
    QTest::mouseClick(SpdBtnBrowse(), Qt::LeftButton);
    EXPECT_EQ(EditDisk()->text().toStdString(), picked + "2");
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowMemoryTest, TheDriveFieldGrowsIntoTheRoomOfAWiderWindow)
{
    Start();
    ShowMain();
    QWidget* label2 = Child<QWidget>("Label2");
    QWidget* help = Child<QWidget>("SpdBtnHelp");
    const QString folder = QStringLiteral("/home/somebody/projects/web");
    const int textWidth = EditDisk()->fontMetrics().horizontalAdvance(folder);

    // At the narrowest width there is no room: the layout stays as it is.
    EditDisk()->setText(folder);
    EXPECT_EQ(EditDisk()->width(), 21);
    EXPECT_EQ(label2->x(), 96);

    Main().resize(1000, 499);
    const int growth = EditDisk()->width() - 21;
    EXPECT_GT(EditDisk()->width(), textWidth) << "the whole folder shows";
    EXPECT_LE(growth, 1000 - 624);
    for (const auto& [name, x] : {std::pair{"UpDownDisk", 61},
                                  {"SpdBtnBrowse", 78},
                                  {"Label2", 96},
                                  {"EditURLmask", 320},
                                  {"SpdBtnHelp", 596}})
        EXPECT_EQ(Child<QWidget>(name)->x(), x + growth) << name;
    EXPECT_LE(help->geometry().right(), Main().width());

    // A drive letter from the spin control gives back the fixed layout.
    Child<TUpDown>("UpDownDisk")->Step(+1);
    EXPECT_EQ(EditDisk()->geometry(), QRect(40, 4, 21, 21));
    EXPECT_EQ(label2->x(), 96);
    EXPECT_EQ(help->x(), 596);

    // A folder picked in a narrow window widens the window to show it.
    Main().resize(624, 499);
    SetNextFolder(folder);
    QTest::mouseClick(SpdBtnBrowse(), Qt::LeftButton);
    EXPECT_GT(Main().width(), 624);
    EXPECT_GT(EditDisk()->width(), textWidth);

    // So does a folder typed in: not while it is typed, once the focus moves on (Enter, which
    // also starts a scan, ends the editing the same way).
    Main().resize(624, 499);
    EditDisk()->setText(QString());
    EditDisk()->setFocus();
    QTest::keyClicks(EditDisk(), folder);
    EXPECT_EQ(Main().width(), 624);
    Child<QWidget>("EditURLmask")->setFocus();
    EXPECT_GT(Main().width(), 624);
    EXPECT_GT(EditDisk()->width(), textWidth);
}

TEST_F(WindowMemoryTest, AFinishedScanSaysWhatItFound)
{
    // Two files listed, one of them unreadable; one file without an address is not listed.
    const std::string tree = dir.file("tree");
    WriteFile(tree + "/a.txt", "see http://example.org/ here\n");
    WriteFile(tree + "/b.txt", "nothing here\n");
    WriteFile(tree + "/locked.txt", "http://example.org/\n");
    fs.denyOpen = "locked.txt";
    Start();
    ShowMain();
    ScanWithOk(tree);
    ASSERT_EQ(Main().Results().Count(), 2);
    const QRegularExpression done(
        QStringLiteral("^Listed 2 files \\(1 unreadable\\) in \\d\\.\\d s$"));
    EXPECT_TRUE(done.match(LabelSummary()->text()).hasMatch())
        << LabelSummary()->text().toStdString();
    EXPECT_TRUE(LabelSummary()->isVisible());
    EXPECT_EQ(Child<QLabel>("StaticText1")->text(), "") << "the status line is the scan's own";
    // On LabelFileName's line, at its right end, clear of the path shown there.
    EXPECT_EQ(LabelSummary()->y(), Child<QLabel>("LabelFileName")->y());
    EXPECT_GT(LabelSummary()->x(), Main().width() / 2);

    // Stopped at its first pump, it says so.
    ScanWithOk(tree, [this] { Main().SpdBtnStartClick(); });
    EXPECT_TRUE(LabelSummary()->text().startsWith(QStringLiteral("Stopped after ")))
        << LabelSummary()->text().toStdString();

    // The next Start empties the list, and the summary goes with it.
    forms->Options().SetNextModalResult(2);
    Main().SpdBtnStartClick();
    EXPECT_EQ(Main().Results().Count(), 0);
    EXPECT_FALSE(LabelSummary()->isVisible());
    EXPECT_TRUE(errors.empty());
}

TEST(RunSummary, SaysCountsAndTime)
{
    using std::chrono::milliseconds;
    const struct
    {
        int listed, unreadable;
        long long ms;
        bool stopped;
        const char* text;
    } cases[] = {
        {2, 1, 0, false, "Listed 2 files (1 unreadable) in 0.0 s"},
        {1, 0, 9'940, false, "Listed 1 file (0 unreadable) in 9.9 s"},
        {0, 0, 59'999, false, "Listed 0 files (0 unreadable) in 59 s"},
        {5, 5, 61'000, false, "Listed 5 files (5 unreadable) in 1 min 01 s"},
        {7, 0, 3'723'000, true, "Stopped after 1 h 02 min: listed 7 files (0 unreadable)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFormZOdeDorura::RunSummary(c.listed, c.unreadable, milliseconds(c.ms), c.stopped)
                      .toStdString(),
                  c.text);
}
