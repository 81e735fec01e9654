// The Hosts window and the CSV export of the results list, opened through the list's real
// popup menu: the counts of the table, its sorting and filter, the panes of a selected host,
// the way back to the main list, Stop on the reading threads, and the bytes of the CSV file.
#include "forms/HostsWindow.h"
#include "base/FileRecord.h"
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "groups/GroupStore.h"
#include "tests/EndlessFs.h"
#include "tests/FormsTest.h"
#include "tests/TestUtil.h"
#include "widgets/ErrorReport.h"
#include "widgets/RecordList.h"
#include "widgets/SaveDialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ferret;
using ferret::test::EndlessFs;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

class HostsWindowTest : public ferret::test::FormsTest
{
protected:
    // The scans' file system: files whose names end in "endless.bin" are a URL and then zeros
    // without end.
    EndlessFs endless{"endless.bin", "http://endless.example/start\n", std::uint64_t(1) << 40};

    void SetUp() override
    {
        FormsTest::SetUp();
        Create(&endless);
        Main().show();
        QApplication::setActiveWindow(&Main());
    }
    void TearDown() override
    {
        FormsTest::TearDown();
        TSaveDialog::SetNextFileName(std::nullopt);
        EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    }
    THostsWindow& Hosts() { return forms->Hosts(); }
    QListView* Files() { return Main().findChild<QListView*>(QStringLiteral("ListBoxFiles")); }
    QTableView* Table() { return Hosts().findChild<QTableView*>(QStringLiteral("TableHosts")); }
    QListWidget* HostUrls() { return Hosts().findChild<QListWidget*>(QStringLiteral("ListUrls")); }
    QListWidget* HostFiles()
    {
        return Hosts().findChild<QListWidget*>(QStringLiteral("ListFiles"));
    }

    // Writes the files and lists them as a scan would.
    void List(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& [name, content] : files) {
            WriteFile(dir.file(name), content);
            Main().Results().Append(dir.file(name), std::make_unique<TFileExtInfo>());
        }
    }
    // Picks `action` in the results list's menu, opened as a right click opens it.
    bool PickFromMenu(const char* action)
    {
        const QPoint at(5, 5);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, Files()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(Files()->viewport(), &click);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return false;
        QAction* item = menu->findChild<QAction*>(QLatin1String(action));
        if (!item || !item->isEnabled()) {
            menu->hide();
            return false;
        }
        menu->setActiveAction(item);
        QTest::keyClick(menu, Qt::Key_Return);
        return true;
    }
    // Opens the window through the menu and waits until every file was read.
    void OpenHosts()
    {
        ASSERT_TRUE(PickFromMenu("Hosts"));
        ASSERT_TRUE(Hosts().isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Hosts().Reading(); }, 20000));
    }
    // The table as shown, a row a line: "host urls files occurrences".
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        const QAbstractItemModel* model = Table()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c)
                cells << model->index(r, c).data().toString();
            rows.push_back(cells.join(' ').toStdString());
        }
        return rows;
    }
    void SelectHost(const QString& host)
    {
        const QAbstractItemModel* model = Table()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == host)
                Table()->setCurrentIndex(model->index(r, 0));
    }
    static QStringList Texts(const QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    }
};

} // namespace

TEST_F(HostsWindowTest, TableCountsSortsFiltersAndLeadsBackToTheList)
{
    // Hosts are counted as written, less user info and port, letters lowered; a text without
    // a host (file:///...) counts nowhere; a text read twice in a file counts twice.
    List({{"one.txt", "http://a.example/x\nhttps://a.example/x\nhttp://user@B.example:8080/p\n"},
          {"two.txt", "http://a.example/y\nftp://c.example/\n"},
          {"three.txt", "file:///usr/share/doc\nhttp://a.example/x\n"}});
    OpenHosts();
    // Most files first, then most occurrences, then by name.
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"a.example 2 3 4", "b.example 1 1 1", "c.example 1 1 1"}));
    EXPECT_EQ(Hosts().FilesRead(), 3);

    // A click on a header sorts by its column; a second click turns the order round.
    QHeaderView* header = Table()->horizontalHeader();
    struct Sort
    {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> rows;
    };
    const Sort sorts[] = {
        {0, Qt::AscendingOrder, {"a.example 2 3 4", "b.example 1 1 1", "c.example 1 1 1"}},
        {0, Qt::DescendingOrder, {"c.example 1 1 1", "b.example 1 1 1", "a.example 2 3 4"}},
        {3, Qt::AscendingOrder, {"b.example 1 1 1", "c.example 1 1 1", "a.example 2 3 4"}},
    };
    for (const Sort& sort : sorts) {
        SCOPED_TRACE(sort.column);
        Table()->sortByColumn(sort.column, sort.order);
        EXPECT_EQ(header->sortIndicatorSection(), sort.column);
        EXPECT_EQ(Rows(), sort.rows);
    }

    // The filter keeps the hosts holding its text, in any letter case.
    auto* filter = Hosts().findChild<QLineEdit*>(QStringLiteral("EditFilter"));
    QTest::keyClicks(filter, QStringLiteral("B.EX"));
    EXPECT_EQ(Rows(), std::vector<std::string>{"b.example 1 1 1"});
    filter->clear();
    EXPECT_EQ(Rows().size(), 3u);

    // A selected host shows its distinct texts and the files holding them, in the list's order.
    SelectHost(QStringLiteral("a.example"));
    EXPECT_EQ(Texts(HostUrls()), (QStringList{"a.example/x", "a.example/y"}));
    const QString one = QString::fromStdString(dir.file("one.txt"));
    const QString two = QString::fromStdString(dir.file("two.txt"));
    const QString three = QString::fromStdString(dir.file("three.txt"));
    EXPECT_EQ(Texts(HostFiles()), (QStringList{one, two, three}));
    SelectHost(QStringLiteral("b.example"));
    EXPECT_EQ(Texts(HostUrls()), QStringList{"user@B.example:8080/p"});
    EXPECT_EQ(Texts(HostFiles()), QStringList{one});

    // Double-clicking a file selects its entry in the main list.
    SelectHost(QStringLiteral("a.example"));
    QListWidgetItem* item = HostFiles()->item(1);
    const QRect rect = HostFiles()->visualItemRect(item);
    // A double click, as the toolkit sees one: a press and release, then the second press.
    QTest::mouseClick(HostFiles()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(HostFiles()->viewport(), Qt::LeftButton, {}, rect.center());
    const QModelIndexList selected = Files()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 1);
}

TEST_F(HostsWindowTest, ReadingEndsOnStopOnCloseAndOnANewScan)
{
    // The endless file keeps a thread reading until something ends it; the small file is
    // counted meanwhile, and stays counted after the end.
    struct Case
    {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"Stop", [this] { Hosts().findChild<QToolButton*>(QStringLiteral("BtnStop"))->click(); }},
        {"closing the window", [this] { Hosts().close(); }},
        {"a new scan clearing the list", [this] { Main().ClearResults(); }},
    };
    List({{"small.txt", "http://small.example/a\n"}, {"endless.bin", ""}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PickFromMenu("Hosts"));
        // The window answers while the threads read: the small file shows up in the table.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Hosts().FilesRead() == 1; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return endless.reads > 100; }, 20000));
        EXPECT_TRUE(Hosts().Reading());
        c.end();
        EXPECT_FALSE(Hosts().Reading());
        const long after = endless.reads;
        QTest::qWait(50);
        EXPECT_EQ(endless.reads, after) << "a thread still reads";
        EXPECT_EQ(Hosts().FilesRead(), 1);
        EXPECT_EQ(Rows(), std::vector<std::string>{"small.example 1 1 1"});
        EXPECT_TRUE(Hosts()
                        .findChild<QLabel*>(QStringLiteral("LabelStatus"))
                        ->text()
                        .startsWith(QStringLiteral("Stopped")));
    }
}

TEST_F(HostsWindowTest, SaveAsCsvWritesARowPerOccurrence)
{
    // A path with a comma and a double quote is quoted with its quote doubled; a text read
    // twice gives two rows, each with its own offset (where its scheme begins) and line.
    const std::string content =
        "go https://h.example/p\nhttp://h.example/q, h\nhttps://h.example/p\n";
    List({{"a,\"b\".txt", content}, {"empty.txt", "no address\n"}});
    const std::string path = dir.file("a,\"b\".txt");
    const std::string quoted = "\"" + dir.file("a,\"\"b\"\".txt") + "\"";
    const std::string out = dir.file("out.csv");
    TSaveDialog::SetNextFileName(QString::fromStdString(out));
    ASSERT_TRUE(PickFromMenu("SaveCsv"));
    const auto at = [&](const char* text, std::size_t from = 0) {
        return std::to_string(content.find(text, from));
    };
    const std::string expected = "path,scheme,url,offset,line,containers\r\n" + quoted +
                                 ",https,h.example/p," + at("https://h.example/p") + ",1,\r\n" +
                                 quoted + ",http,\"h.example/q, h\"," + at("http://h.example/q") +
                                 ",2,\r\n" + quoted + ",https,h.example/p," +
                                 at("https://h.example/p", 10) + ",3,\r\n";
    EXPECT_EQ(ReadFile(out), expected);
}
