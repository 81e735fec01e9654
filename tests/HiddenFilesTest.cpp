// Hidden files (names beginning with ".") in the window and in ferret-scan: the Options box that
// asks for them, its memory in Ferret.ini, and the same list from both programs either way.
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "forms/Options.h"
#include "groups/GroupStore.h"
#include "tests/FormsTest.h"
#include "tests/TestUtil.h"
#include "widgets/ErrorReport.h"
#include "widgets/RecordList.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ferret;
using ferret::test::kUrl;
using ferret::test::Paths;
using ferret::test::ReadFile;
using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

class HiddenFilesTest : public ferret::test::FormsTest
{
protected:
    QCheckBox* Hidden()
    {
        return forms->Options().findChild<QCheckBox*>(QStringLiteral("CheckBoxHidden"));
    }
    // Ticks or clears the box as the user does, by a click.
    void SetHidden(bool on)
    {
        if (Hidden()->isChecked() != on) QTest::mouseClick(Hidden(), Qt::LeftButton);
        ASSERT_EQ(Hidden()->isChecked(), on);
    }
};

} // namespace

// The box is off by default, remembered beside the group store (never in it) from a click, and
// back after a restart, independently of the Deep scan box.
TEST_F(HiddenFilesTest, ChoiceIsRememberedAcrossARestart)
{
    Create();
    ASSERT_NE(Hidden(), nullptr);
    EXPECT_FALSE(Hidden()->isChecked()) << "off when nothing was remembered";
    EXPECT_FALSE(forms->Options().HiddenFiles());
    const std::string store = ReadFile(storePath);
    SetHidden(true);
    EXPECT_TRUE(forms->Options().HiddenFiles());
    EXPECT_EQ(ReadFile(dir.file("Ferret.ini")), "[Scan]\r\nHidden=1\r\n");
    EXPECT_EQ(ReadFile(storePath), store) << "the group store holds groups only";

    forms.reset();
    Create();
    EXPECT_TRUE(Hidden()->isChecked()) << "remembered";
    EXPECT_FALSE(forms->Options().DeepScan()) << "the other box keeps its own memory";
    SetHidden(false);
    forms.reset();
    Create();
    EXPECT_FALSE(Hidden()->isChecked());
    EXPECT_TRUE(errors.empty());
}

// The box takes free space of the fixed layout: inside the dialog, over no other control, wide
// enough for its text.
TEST_F(HiddenFilesTest, BoxFitsTheDialog)
{
    Create();
    TFormOptions& options = forms->Options();
    QCheckBox* box = Hidden();
    ASSERT_NE(box, nullptr);
    const QRect at(box->mapTo(&options, QPoint(0, 0)), box->size());
    EXPECT_TRUE(options.rect().contains(at));
    EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry()));
    EXPECT_GE(box->width(), box->sizeHint().width()) << "the whole text shows";
    // Its neighbours: the controls of the dialog and of the frame that holds the box.
    for (QWidget* parent : {static_cast<QWidget*>(&options), box->parentWidget()})
        for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == box || other->isAncestorOf(box) || other->isWindow() ||
                !other->isVisibleTo(&options))
                continue;
            const QRect there(other->mapTo(&options, QPoint(0, 0)), other->size());
            EXPECT_FALSE(there.intersects(at)) << other->objectName().toStdString();
        }
}

// Off and on, the window (through the Options box and Start) and ferret-scan list the same
// files: off as the walk always did (the dot names passed over, a link by a plain name still
// followed into the hidden folder), on with the hidden file and the hidden folder's file too.
TEST_F(HiddenFilesTest, WindowAndScannerListTheSameFiles)
{
    const std::string r = dir.file("home");
    WriteFile(r + "/visible.txt", kUrl);
    WriteFile(r + "/.profile", kUrl);
    WriteFile(r + "/.cache/urls.txt", kUrl);
    WriteFile(r + "/.cache/plain.txt", "no address\n");
    ASSERT_EQ(::symlink(".cache", (r + "/cachelink").c_str()), 0);
    // The hidden folder is entered once, by whichever of its names the listing gives first.
    std::string cacheFirst;
    DIR* listing = ::opendir(r.c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent* e = ::readdir(listing))
        if (cacheFirst.empty() &&
            (e->d_name == std::string(".cache") || e->d_name == std::string("cachelink")))
            cacheFirst = e->d_name;
    ::closedir(listing);

    struct Case
    {
        bool hidden;
        Paths listed; // in any order
    };
    const Case cases[] = {
        {false, {r + "/cachelink/urls.txt", r + "/visible.txt"}},
        {true, {r + "/" + cacheFirst + "/urls.txt", r + "/.profile", r + "/visible.txt"}},
    };
    Create();
    forms->Main().show();
    forms->Main()
        .findChild<QLineEdit*>(QStringLiteral("EditDisk"))
        ->setText(QString::fromStdString(r));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden ? "hidden files on" : "hidden files off");
        SetHidden(c.hidden);
        forms->Options().SetNextModalResult(1);
        forms->Main().SpdBtnStartClick();
        Paths window;
        for (int i = 0; i < forms->Main().Results().Count(); ++i)
            window.push_back(forms->Main().Results().Text(i));

        int status = -1;
        const std::string printed =
            RunCommand(std::string(FERRET_SCAN_EXE) + (c.hidden ? " --hidden" : "") +
                           " --templates '" + storePath + "' '" + r + "'",
                       &status);
        EXPECT_EQ(status, 0);
        Paths scanner;
        for (std::size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos;
             at = end + 1)
            scanner.push_back(printed.substr(at, end - at));

        EXPECT_EQ(window, scanner) << "the same files in the same order";
        Paths expected = c.listed;
        std::sort(window.begin(), window.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(window, expected);
    }
    EXPECT_TRUE(errors.empty());
}
