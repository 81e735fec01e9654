// The window's reads of listed files (the URL view, the HTML export) under the offscreen
// platform: the window answers during a long read, and Stop, Escape, closing the window or
// another selection end it. "Long" is a file that the file-access seam makes endless.
#include "base/FileAccess.h"
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "forms/Options.h"
#include "groups/GroupStore.h"
#include "tests/EndlessFs.h"
#include "tests/FormsTest.h"
#include "tests/TestUtil.h"
#include "widgets/ErrorReport.h"
#include "widgets/RecordList.h"
#include "widgets/SaveDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ferret;
using ferret::test::EndlessFs;
using ferret::test::FilesIn;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// Runs `action` from the window's event loop the third time a 1 ms timer fires while `main`
// reads a listed file, and counts those times: only a window that answers during the read gets
// there at all.
class Ticker
{
public:
    Ticker(TFormZOdeDorura& main, std::function<void()> action) : action_(std::move(action))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, &main] {
            if (main.ReadingFiles() && ++fired_ == 3) action_();
        });
        timer_.start(1);
    }
    int Fired() const { return fired_; }

private:
    std::function<void()> action_;
    QTimer timer_;
    int fired_ = 0;
};

class UrlViewStopTest : public ferret::test::FormsTest
{
protected:
    // The scans' file system: big.bin, once armed, is an address and then zeros, 200000 blocks
    // of 14336 bytes.
    EndlessFs endless{"/big.bin", "http://big.example/start\n", 200000ull * 14336};
    std::string root = dir.file("tree");
    std::string big = root + "/big.bin", small = root + "/small.txt";

    void SetUp() override
    {
        FormsTest::SetUp();
        WriteFile(big, "http://big.example/start\n");
        WriteFile(small, "see http://small.example/a\nand ftp://small.example/b\n");
    }
    void TearDown() override
    {
        FormsTest::TearDown();
        TSaveDialog::SetNextFileName(std::nullopt);
    }
    // A window whose list holds the two files, found by a scan (deep or not) of the tree; the
    // large file is endless from then on.
    void ScanTree(bool deep)
    {
        endless.armed = false;
        forms.reset(); // one set of windows at a time
        Create(&endless);
        Main().show();
        Child<QLineEdit>("EditDisk")->setText(QString::fromStdString(root));
        forms->Options().findChild<QCheckBox*>(QStringLiteral("CheckBoxDeep"))->setChecked(deep);
        forms->Options().SetNextModalResult(1);
        Main().SpdBtnStartClick();
        ASSERT_EQ(Main().Results().Count(), 2);
        endless.armed = true;
    }
    template <class T = QWidget>
    T* Child(const char* name)
    {
        return ferret::test::Child<T>(Main(), name);
    }
    int Row(const std::string& path)
    {
        for (int i = 0; i < Main().Results().Count(); ++i)
            if (Main().Results().Text(i) == path) return i;
        ADD_FAILURE() << path << " is not listed";
        return 0;
    }
    void Click(const std::string& path)
    {
        auto* list = Child<QListView>("ListBoxFiles");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(Main().Results().index(Row(path))).center());
    }
    QStringList Shown()
    {
        QStringList shown;
        auto* urls = Child<QListWidget>("ListBoxURLs");
        for (int i = 0; i < urls->count(); ++i) shown << urls->item(i)->text();
        return shown;
    }
    QString StartCaption() { return Child<QToolButton>("SpdBtnStart")->text(); }
};

} // namespace

TEST_F(UrlViewStopTest, StopEscapeOrClosingEndALongReadAndTheWindowAnswersMeanwhile)
{
    for (const bool deep : {false, true}) {
        ScanTree(deep);
        for (const std::string ending : {"Stop", "Escape", "closing the window"}) {
            for (const bool exporting : {false, true}) {
                const std::string what = std::string(deep ? "deep, " : "raw, ") +
                                         (exporting ? "export, " : "view, ") + ending;
                SCOPED_TRACE(what);
                Main().show();
                endless.reads = 0;
                QString captionDuring;
                if (!exporting) {
                    Click(small); // a view that shows something before
                    ASSERT_EQ(Shown().size(), 2);
                }
                Ticker ticker(Main(), [&] {
                    captionDuring = StartCaption();
                    if (ending == "Stop") {
                        QTest::mouseClick(Child<QToolButton>("SpdBtnStart"), Qt::LeftButton);
                    } else if (ending == "Escape") {
                        QWidget* focus = QApplication::focusWidget();
                        QTest::keyClick(focus ? focus : Child("ListBoxFiles"), Qt::Key_Escape);
                    } else {
                        Main().close();
                    }
                });
                const std::string out = dir.file("out/list.htm");
                if (exporting) {
                    WriteFile(out, "the old page");
                    TSaveDialog::SetNextFileName(QString::fromStdString(out));
                    Main().findChild<QAction*>(QStringLiteral("SaveHtml"))->trigger();
                } else {
                    Click(big);
                }
                EXPECT_GE(ticker.Fired(), 3) << "the window answered during the read";
                EXPECT_EQ(captionDuring, "Stop");
                EXPECT_FALSE(endless.exhausted.load()) << "the read was not ended";
                EXPECT_GT(endless.reads.load(), 0);
                EXPECT_EQ(endless.endlessFd.load(), -1) << "the file was closed";
                EXPECT_FALSE(Main().ReadingFiles());
                EXPECT_EQ(StartCaption(), "Start");
                if (exporting) {
                    EXPECT_EQ(ReadFile(out), "the old page");
                    EXPECT_EQ(FilesIn(dir.file("out")), 1) << "no temporary file stays";
                } else {
                    // Nothing half read is shown: the view is empty, as for an unreadable file.
                    EXPECT_EQ(Shown(), QStringList());
                }
                EXPECT_TRUE(errors.empty());
                errors.clear();
            }
        }
    }
    // The window works as before once a read was stopped: a selection shows its file, and the
    // button, reading "Start" again, starts a run (answered with Cancel here).
    Main().show();
    Click(small);
    EXPECT_EQ(Shown(), (QStringList{"small.example/a", "small.example/b"}));
    forms->Options().SetNextModalResult(2);
    QTest::mouseClick(Child<QToolButton>("SpdBtnStart"), Qt::LeftButton);
    EXPECT_EQ(Main().Results().Count(), 0) << "Start began a run";
}

TEST_F(UrlViewStopTest, SelectingAnotherEntryDuringALongReadShowsThatEntry)
{
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep" : "raw");
        ScanTree(deep);
        endless.reads = 0;
        // The click on the small file lands while the endless one is read; it is read once the
        // endless read has given way, and its texts fill the view.
        Ticker ticker(Main(), [&] { Click(small); });
        Click(big);
        EXPECT_GE(ticker.Fired(), 3);
        EXPECT_FALSE(endless.exhausted.load());
        EXPECT_EQ(Shown(), (QStringList{"small.example/a", "small.example/b"}));
        EXPECT_EQ(Child<QListView>("ListBoxFiles")->currentIndex().row(), Row(small));
        EXPECT_FALSE(Main().ReadingFiles());
        EXPECT_EQ(StartCaption(), "Start");

        EXPECT_TRUE(errors.empty());
    }
}
