// What the two lists of the main window do with what a scan found, through their real menus
// and keys, with a recorder in place of the desktop: which path or address each act hands
// over, what reaches the clipboard, and that nothing but a web address opens unasked.
#include "base/FileRecord.h"
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "groups/GroupStore.h"
#include "tests/TestUtil.h"
#include "widgets/DesktopOpener.h"
#include "widgets/ErrorReport.h"
#include "widgets/RecordList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace ferret;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// Takes what the window hands to the desktop and writes it down, one line per call:
// "url <encoded URL>", "file <path bytes>", "folder <path bytes>".
struct Recorder : DesktopOpener
{
    std::vector<std::string> calls;
    bool OpenUrl(const QUrl& url) override
    {
        calls.push_back("url " + url.toEncoded().toStdString());
        return true;
    }
    bool OpenFile(const std::string& path) override
    {
        calls.push_back("file " + path);
        return true;
    }
    bool ShowInFolder(const std::string& path) override
    {
        calls.push_back("folder " + path);
        return true;
    }
};

class ResultActionsTest : public ::testing::Test
{
protected:
    TempDir dir;
    Recorder desktop;
    std::vector<QString> errors;
    std::unique_ptr<TApplicationForms> forms;

    void SetUp() override
    {
        SetErrorReportHook([this](const QString& text) { errors.push_back(text); });
        forms = std::make_unique<TApplicationForms>(GroupStore(dir.file("Templates.dat")));
        Main().UseDesktop(desktop);
        Main().show();
        QApplication::setActiveWindow(&Main());
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        forms.reset();
        SetErrorReportHook({});
        EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    }
    TFormZOdeDorura& Main() { return forms->Main(); }
    QListView* Files() { return Main().findChild<QListView*>(QStringLiteral("ListBoxFiles")); }
    QListWidget* Urls() { return Main().findChild<QListWidget*>(QStringLiteral("ListBoxURLs")); }
    QMenu* FilesMenu() { return Main().findChild<QMenu*>(QStringLiteral("PopupMenu1")); }

    // Writes the files and lists them as a scan would.
    void List(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& [name, content] : files) {
            WriteFile(dir.file(name), content);
            Main().Results().Append(dir.file(name), std::make_unique<TFileExtInfo>());
        }
    }
    void SelectFile(int row)
    {
        Files()->setFocus();
        Files()->selectionModel()->setCurrentIndex(Main().Results().index(row),
                                                   QItemSelectionModel::ClearAndSelect);
    }
    // Opens the menu of `list` as a right click on `row` does, then picks `action` in it with
    // the keyboard, as a user would. False when the menu did not show or the item was disabled.
    bool PickFromMenu(QAbstractItemView* list, int row, const char* action)
    {
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &click);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return false;
        QAction* item = menu->findChild<QAction*>(QLatin1String(action));
        const bool enabled = item && item->isEnabled();
        if (enabled) {
            menu->setActiveAction(item);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->hide();
        }
        return enabled;
    }
    static QByteArray ClipboardBytes(QClipboard::Mode mode = QClipboard::Clipboard)
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
        return data ? data->data(QStringLiteral("text/plain")) : QByteArray();
    }
};

} // namespace

TEST_F(ResultActionsTest, ResultsMenuHandsOverTheSelectedPathByItsBytes)
{
    // A name that is not UTF-8 goes to the desktop and the clipboard as the bytes it is.
    const std::string plain = "plain file.txt", latin = "caf\xe9 \xff.txt";
    List({{plain, "http://a.example/\n"}, {latin, "http://b.example/\n"}});
    struct Case
    {
        const char* action;
        const char* call; // what the desktop gets, before the path
    };
    const Case cases[] = {{"OpenFile", "file "}, {"ShowInFolder", "folder "}};
    for (const int row : {0, 1}) {
        const std::string path = Main().Results().Text(row);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.action) + " on row " + std::to_string(row));
            desktop.calls.clear();
            SelectFile(row);
            ASSERT_TRUE(PickFromMenu(Files(), row, c.action));
            EXPECT_EQ(desktop.calls, std::vector<std::string>{c.call + path});
        }
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(PickFromMenu(Files(), row, "CopyPath"));
        EXPECT_EQ(ClipboardBytes().toStdString(), path);
        QGuiApplication::clipboard()->clear();
        SelectFile(row);
        QTest::keyClick(Files(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(ClipboardBytes().toStdString(), path) << "Ctrl+C";
    }
    // The exports stay at the top of the menu.
    const QList<QAction*> items = FilesMenu()->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), "SaveText");
    EXPECT_EQ(items[1]->objectName(), "SaveHtml");
}

TEST_F(ResultActionsTest, ResultsActsNeedASelectedEntry)
{
    List({{"a.txt", "http://a.example/\n"}});
    Files()->selectionModel()->clearSelection();
    Files()->setFocus();
    QTest::keyClick(Files(), Qt::Key_F10, Qt::ShiftModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(menu, FilesMenu()) << "Shift+F10 opens the menu";
    for (const char* act : {"OpenFile", "ShowInFolder", "CopyPath"})
        EXPECT_FALSE(menu->findChild<QAction*>(QLatin1String(act))->isEnabled()) << act;
    for (const char* act : {"SaveText", "SaveHtml"})
        EXPECT_TRUE(menu->findChild<QAction*>(QLatin1String(act))->isEnabled()) << act;
    menu->hide();
    QTest::keyClick(Files(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(ClipboardBytes().isEmpty());
    EXPECT_TRUE(desktop.calls.empty());
}

TEST(FileUrlOfTest, NamesTheExactBytes)
{
    struct Case
    {
        std::string path;
        const char* url;
    };
    const Case cases[] = {
        {"/tmp/a b/c.txt", "file:///tmp/a%20b/c.txt"},
        {"/tmp/caf\xc3\xa9", "file:///tmp/caf%C3%A9"},
        {"/tmp/caf\xe9 \xff", "file:///tmp/caf%E9%20%FF"},
        {"/tmp/100%#?.txt", "file:///tmp/100%25%23%3F.txt"},
    };
    for (const Case& c : cases) {
        const QUrl url = FileUrlOf(c.path);
        EXPECT_EQ(url.toEncoded().toStdString(), c.url) << c.path;
        EXPECT_TRUE(url.isLocalFile()) << c.path;
    }
}

TEST(AddressUrlTest, KeepsTheAddressAndEscapesOnlyWhatCannotStand)
{
    struct Case
    {
        std::string address;
        const char* url;
    };
    const Case cases[] = {
        {"https://a.example/p?q=1&r=%2F%25#frag", "https://a.example/p?q=1&r=%2F%25#frag"},
        {"ftp://b.example/pub/", "ftp://b.example/pub/"},
        {"javascript://e.example/alert(1)", "javascript://e.example/alert(1)"},
        {"http://c.example/caf\xe9|x", "http://c.example/caf%E9%7Cx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressUrl(c.address).toEncoded().toStdString(), c.url) << c.address;
}

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const TempDir userFolders;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(variable, userFolders.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferret"));
    return RUN_ALL_TESTS();
}
