// What the two lists of the main window do with what a scan found, through their real menus
// and keys, with a recorder in place of the desktop: which path or address each act hands
// over, what reaches the clipboard, and that nothing but a web address opens unasked.
#include "base/FileRecord.h"
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "groups/GroupStore.h"
#include "tests/FormsTest.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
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

class ResultActionsTest : public ferret::test::FormsTest
{
protected:
    Recorder desktop;

    void SetUp() override
    {
        FormsTest::SetUp();
        Create();
        Main().UseDesktop(desktop);
        Main().show();
        QApplication::setActiveWindow(&Main());
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        FormsTest::TearDown();
        EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    }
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
    // The texts the URL view shows.
    QStringList Shown()
    {
        QStringList shown;
        for (int i = 0; i < Urls()->count(); ++i) shown << Urls()->item(i)->text();
        return shown;
    }
    void SelectUrl(int row)
    {
        Urls()->setFocus();
        Urls()->setCurrentRow(row);
    }

    // Answers the confirmation box that opens while `act` runs with Open or Cancel, and keeps
    // the address it showed; nullopt when no box opened.
    std::optional<QString> Answering(bool open, const std::function<void()>& act)
    {
        std::optional<QString> shown;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || box->objectName() != "ConfirmOpen") return;
            answerer.stop();
            shown = box->findChild<QPlainTextEdit*>(QStringLiteral("Address"))->toPlainText();
            box->findChild<QPushButton*>(open ? QStringLiteral("Open") : QStringLiteral("Cancel"))
                ->click();
        });
        answerer.start(0);
        act();
        return shown;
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

// One file with an address of each kind, as the view lists them (sorted), and what each act
// hands over for it.
constexpr const char* kUrlFile = "https://a.example/x?q=1 2\n"
                                 "ftp://b.example/pub/\n"
                                 "HTTP://c.example/\n"
                                 "git+ssh://d.example/repo\n"
                                 "javascript://e.example/alert(1)\n"
                                 "see ://f.example/ there\n";
struct UrlCase
{
    const char* shown;   // the text in the view, as before: no scheme
    const char* address; // opened (once confirmed) and copied
    const char* opened;  // the URL the desktop gets
    bool confirmed;      // asked first
};
const UrlCase kUrlCases[] = {
    {"a.example/x?q=1 2", "https://a.example/x?q=1 2", "https://a.example/x?q=1%202", false},
    {"b.example/pub/", "ftp://b.example/pub/", "ftp://b.example/pub/", false},
    {"c.example/", "http://c.example/", "http://c.example/", false},
    {"d.example/repo", "git+ssh://d.example/repo", "git+ssh://d.example/repo", true},
    {"e.example/alert(1)", "javascript://e.example/alert(1)", "javascript://e.example/alert(1)",
     true},
    {"f.example/ there", "http://f.example/ there", "http://f.example/%20there", false},
};

TEST_F(ResultActionsTest, UrlViewOpensWithTheSchemeOfTheFileAndAsksForAnyButTheWeb)
{
    List({{"urls.txt", kUrlFile}, {"other.txt", "x JavaScript://z.example/\n"}});
    SelectFile(0);
    ASSERT_EQ(Shown().size(), std::size(kUrlCases));
    EXPECT_TRUE(desktop.calls.empty()) << "selecting a file opens nothing";
    // Through the menu, a double click and Enter; a box that asks is declined, then accepted.
    const std::vector<std::string> ways = {"menu", "double click", "Enter"};
    for (int row = 0; row < static_cast<int>(std::size(kUrlCases)); ++row) {
        const UrlCase& c = kUrlCases[row];
        EXPECT_EQ(Shown()[row], c.shown);
        for (const std::string& way : ways) {
            for (const bool open : {false, true}) {
                SCOPED_TRACE(std::string(c.shown) + " by " + way + (open ? ", Open" : ", Cancel"));
                desktop.calls.clear();
                SelectUrl(row);
                const std::optional<QString> asked = Answering(open, [&] {
                    if (way == "menu") {
                        EXPECT_TRUE(PickFromMenu(Urls(), row, "OpenURL"));
                    } else if (way == "double click") {
                        const QRect entry = Urls()->visualItemRect(Urls()->item(row));
                        // As the platform delivers one: press, release, double click, release.
                        QWidget* area = Urls()->viewport();
                        QTest::mouseClick(area, Qt::LeftButton, {}, entry.center());
                        QTest::mouseDClick(area, Qt::LeftButton, {}, entry.center());
                        QTest::mouseRelease(area, Qt::LeftButton, {}, entry.center());
                    } else {
                        QTest::keyClick(Urls(), Qt::Key_Return);
                    }
                });
                EXPECT_EQ(asked.has_value(), c.confirmed);
                if (asked) {
                    EXPECT_EQ(*asked, c.address) << "the box shows the whole address";
                }
                const bool handed = open || !c.confirmed;
                EXPECT_EQ(desktop.calls,
                          handed ? std::vector<std::string>{std::string("url ") + c.opened}
                                 : std::vector<std::string>{});
            }
        }
    }
    // The schemes follow the view to the next file: its only address keeps its own scheme.
    SelectFile(1);
    ASSERT_EQ(Shown(), QStringList{"z.example/"});
    desktop.calls.clear();
    SelectUrl(0);
    EXPECT_EQ(Answering(true, [&] { QTest::keyClick(Urls(), Qt::Key_Return); }),
              "JavaScript://z.example/");
    // (URLs spell schemes in small letters.)
    EXPECT_EQ(desktop.calls, std::vector<std::string>{"url javascript://z.example/"});
}

TEST_F(ResultActionsTest, UrlViewCopiesAddressesWithTheirSchemes)
{
    List({{"urls.txt", kUrlFile}});
    SelectFile(0);
    ASSERT_EQ(Shown().size(), std::size(kUrlCases));
    std::string all;
    for (int row = 0; row < static_cast<int>(std::size(kUrlCases)); ++row) {
        const UrlCase& c = kUrlCases[row];
        all += std::string(all.empty() ? "" : "\n") + c.address;
        SelectUrl(row);
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(PickFromMenu(Urls(), row, "CopyURL")) << c.shown;
        EXPECT_EQ(ClipboardBytes().toStdString(), c.address) << "menu";
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(Urls(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(ClipboardBytes().toStdString(), c.address) << "Ctrl+C";
        if (QGuiApplication::clipboard()->supportsSelection()) {
            EXPECT_EQ(ClipboardBytes(QClipboard::Selection).toStdString(), c.address);
        }
    }
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(PickFromMenu(Urls(), 0, "CopyAllURLs"));
    EXPECT_EQ(ClipboardBytes().toStdString(), all);
    EXPECT_TRUE(desktop.calls.empty()) << "copying opens nothing";

    // Without a selected address only Copy all is there; on an empty view nothing is.
    Urls()->clearSelection();
    EXPECT_FALSE(PickFromMenu(Urls(), 0, "OpenURL"));
    EXPECT_FALSE(PickFromMenu(Urls(), 0, "CopyURL"));
    EXPECT_TRUE(PickFromMenu(Urls(), 0, "CopyAllURLs"));
    Files()->selectionModel()->clearSelection();
    ASSERT_EQ(Urls()->count(), 0);
    EXPECT_FALSE(PickFromMenu(Urls(), 0, "CopyAllURLs"));
    QGuiApplication::clipboard()->clear();
    Urls()->setFocus();
    QTest::keyClick(Urls(), Qt::Key_Return);
    QTest::keyClick(Urls(), Qt::Key_C, Qt::ControlModifier);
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
