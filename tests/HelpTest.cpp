// Tests of Ferret's help: the contents of the built help file, the help window's navigation,
// and the choice between the desktop's viewer and the help window.
#include "base/AppPaths.h"
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "groups/GroupStore.h"
#include "tests/TestUtil.h"
#include "widgets/ChmBrowser.h"
#include "widgets/HelpWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace ferret;
using ferret::test::ReadFile;
using ferret::test::RunCommand;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

const QString kChm = QStringLiteral(FERRET_BUILD_DIR "/Ferret.chm");

// The topics as one line: "name=page" for each, children in brackets after their parent.
std::string Outline(const std::vector<HelpTopic>& topics)
{
    std::string out;
    for (const HelpTopic& t : topics) {
        if (!out.empty()) out += "; ";
        out += (t.name + QLatin1Char('=') + t.page).toStdString();
        if (!t.children.empty()) out += " [" + Outline(t.children) + "]";
    }
    return out;
}

TEST(HelpContents, TheBuiltHelpFileListsEveryPage)
{
    const std::vector<HelpTopic> topics = ReadHelpContents(kChm);
    EXPECT_EQ(Outline(topics),
              "Ferret=index.htm; Using Ferret=using.htm; Drives and typed folders=drives.htm; "
              "File groups=groups.htm; How masks match=masks.htm; The substring=substring.htm; "
              "Red entries=red.htm; Saving the list=saving.htm; ferret-scan=ferret-scan.htm; "
              "Tips= [Tip 1: Any address, any scheme=other_products1.htm; Tip 2: Narrow the "
              "search=other_products2.htm; Tip 3: File groups=other_products3.htm; Tip 4: "
              "Masks=other_products4.htm; Tip 5: Unreadable files=other_products5.htm; Tip 6: "
              "Stop at any time=other_products6.htm; Tip 7: Folders as drives=other_products7.htm; "
              "Tip 8: Save your findings=other_products8.htm; Tip 9: Hidden "
              "names=other_products9.htm]");
    // Every page the contents name is stored in the file.
    std::vector<const HelpTopic*> pending;
    for (const HelpTopic& t : topics) pending.push_back(&t);
    while (!pending.empty()) {
        const HelpTopic* t = pending.back();
        pending.pop_back();
        if (!t->page.isEmpty()) {
            EXPECT_TRUE(ReadChmPage(kChm, QLatin1Char('/') + t->page)) << t->page.toStdString();
        }
        for (const HelpTopic& c : t->children) pending.push_back(&c);
    }
}

TEST(HelpContents, ParserToleratesTheHtmlOfContentsFiles)
{
    struct Case
    {
        const char* name;
        const char* html;
        const char* outline;
    };
    const Case cases[] = {
        {"nested lists",
         "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"A\"><param "
         "name=\"Local\" value=\"a.htm\"></OBJECT><UL><LI><OBJECT type=\"text/sitemap\"><param "
         "name=\"Name\" value=\"B\"><param name=\"Local\" value=\"b.htm\"></OBJECT></UL><LI>"
         "<OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"C\"><param name=\"Local\" "
         "value=\"c.htm\"></OBJECT></UL>",
         "A=a.htm [B=b.htm]; C=c.htm"},
        {"lower case, single quotes, bare values, attributes in any order",
         "<ul><li><object type='text/sitemap'><param value='x.htm' name='local'>"
         "<param name=name value=X></object></ul>",
         "X=x.htm"},
        {"properties object, comments and entities",
         "<OBJECT type=\"text/site properties\"><param name=\"Name\" value=\"no\"></OBJECT>"
         "<!-- <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"hidden\"></OBJECT> -->"
         "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Q &amp; A &#65;\">"
         "<param name=\"Local\" value=\"/dir/q.htm#top\"></OBJECT></UL>",
         "Q & A A=dir/q.htm"},
        {"missing closing tags and a stray </UL>",
         "</UL><UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"A\">"
         "<param name=\"Local\" value=\"a.htm\"><LI><OBJECT type=\"text/sitemap\">"
         "<param name=\"Name\" value=\"B\"><param name=\"Local\" value=\"b.htm\">",
         "A=a.htm; B=b.htm"},
        {"a heading without a page, an entry without a name",
         "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Part\"></OBJECT>"
         "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Local\" value=\"p.htm\">"
         "</OBJECT></UL></UL>",
         "Part= [p.htm=p.htm]"},
        {"no entries", "<html><body><p>nothing <b>here</b></body>", ""},
        {"empty", "", ""},
        {"a tag that never closes", "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outline(ParseHelpContents(QByteArray(c.html))), c.outline) << c.name;
}

TEST(HelpContents, WithoutAContentsFileThePagesAreListedByTitle)
{
    TempDir dir;
    WriteFile(dir.file("index.htm"), "<html><head><title>Start</title></head><body>s</body>");
    WriteFile(dir.file("b.htm"), "<html><head><TITLE>\n  Second &amp; last </TITLE></head></html>");
    WriteFile(dir.file("a.htm"), "<html><body>no title</body></html>");
    WriteFile(dir.file("Plain.hhp"), "[OPTIONS]\nCompiled file=Plain.chm\nDefault "
                                     "topic=index.htm\nTitle=Plain\n\n[FILES]\nindex.htm\nb.htm\n"
                                     "a.htm\n");
    int status = -1;
    RunCommand("cd '" + dir.path() + "' && chmcmd --no-html-scan Plain.hhp >/dev/null 2>&1",
               &status);
    ASSERT_EQ(status, 0) << "chmcmd";
    const QString chm = QString::fromStdString(dir.file("Plain.chm"));
    EXPECT_EQ(Outline(ReadHelpContents(chm)), "Start=index.htm; a.htm=a.htm; Second & last=b.htm");
    EXPECT_TRUE(ReadHelpContents(QString::fromStdString(dir.file("none.chm"))).empty());
}

// The help window over the built help file, shown.
class HelpWindowTest : public ::testing::Test
{
protected:
    THelpWindow window;
    TChmBrowser* Browser() { return window.findChild<TChmBrowser*>(QStringLiteral("HelpBrowser")); }
    QToolButton* Back() { return window.findChild<QToolButton*>(QStringLiteral("HelpBack")); }
    QToolButton* Forward() { return window.findChild<QToolButton*>(QStringLiteral("HelpForward")); }
    QTreeWidget* Contents()
    {
        return window.findChild<QTreeWidget*>(QStringLiteral("HelpContents"));
    }
    QString Text() { return Browser()->toPlainText(); }

    // Clicks the link to `href` on the page shown, as a user does.
    void ClickLink(const QString& href)
    {
        QTextDocument* doc = Browser()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (f.charFormat().anchorHref() != href) continue;
                QTextCursor cursor(doc);
                cursor.setPosition(f.position() + f.length() / 2);
                const QPoint at = Browser()->cursorRect(cursor).center();
                QTest::mouseClick(Browser()->viewport(), Qt::LeftButton, {}, at);
                return;
            }
        }
        ADD_FAILURE() << "no link to " << href.toStdString();
    }
};

TEST_F(HelpWindowTest, LinksBackForwardAndContentsNavigate)
{
    window.Open(kChm);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.objectName(), QStringLiteral("HelpWindow"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ferret Help"));
    EXPECT_EQ(window.CurrentPage().toStdString(), "index.htm");
    EXPECT_TRUE(Text().contains(QStringLiteral("Ferret finds the web addresses")));
    EXPECT_FALSE(Back()->isEnabled());
    EXPECT_FALSE(Forward()->isEnabled());
    EXPECT_EQ(Contents()->currentItem()->text(0), QStringLiteral("Ferret"));

    // A link inside the help file opens its page in the window.
    ClickLink(QStringLiteral("masks.htm"));
    EXPECT_EQ(window.CurrentPage().toStdString(), "masks.htm");
    EXPECT_TRUE(Text().contains(QStringLiteral("The surprising rules")));
    EXPECT_EQ(Contents()->currentItem()->text(0), QStringLiteral("How masks match"));
    EXPECT_TRUE(Back()->isEnabled());

    QTest::mouseClick(Back(), Qt::LeftButton);
    EXPECT_EQ(window.CurrentPage().toStdString(), "index.htm");
    EXPECT_TRUE(Text().contains(QStringLiteral("Ferret finds the web addresses")));
    EXPECT_FALSE(Back()->isEnabled());
    EXPECT_TRUE(Forward()->isEnabled());
    QTest::mouseClick(Forward(), Qt::LeftButton);
    EXPECT_EQ(window.CurrentPage().toStdString(), "masks.htm");

    // An entry of the contents shows its page; Alt+Left and Alt+Right go back and forward.
    QTreeWidgetItem* tip = nullptr;
    for (QTreeWidgetItemIterator it(Contents()); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == QLatin1String("other_products4.htm"))
            tip = *it;
    ASSERT_NE(tip, nullptr);
    Contents()->setCurrentItem(tip);
    EXPECT_EQ(window.CurrentPage().toStdString(), "other_products4.htm");
    EXPECT_TRUE(Text().contains(QStringLiteral("Tip 4")));
    QApplication::setActiveWindow(&window);
    Browser()->setFocus();
    QTest::keyClick(Browser(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(window.CurrentPage().toStdString(), "masks.htm");
    QTest::keyClick(Browser(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(window.CurrentPage().toStdString(), "other_products4.htm");

    // Opening again starts afresh.
    window.Open(kChm);
    EXPECT_EQ(window.CurrentPage().toStdString(), "index.htm");
    EXPECT_FALSE(Back()->isEnabled());
}

TEST(HelpBrowser, TipsKeepNoHistoryButHelpPagesDo)
{
    TChmBrowser browser;
    browser.Navigate(TipsPageUrl(QStringLiteral(FERRET_BUILD_DIR "/"), 1));
    browser.Navigate(TipsPageUrl(QStringLiteral(FERRET_BUILD_DIR "/"), 2));
    EXPECT_FALSE(browser.isBackwardAvailable());
    browser.NavigateWithHistory(TipsPageUrl(QStringLiteral(FERRET_BUILD_DIR "/"), 3));
    EXPECT_TRUE(browser.isBackwardAvailable());
    browser.backward();
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Tip 2")));
}

// Runs `body` with stderr going to a file; returns what was written there.
template <class F>
std::string CaptureStderr(F&& body)
{
    TempDir dir;
    const std::string path = dir.file("stderr");
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return ReadFile(path);
}

// OpenHelpFile with the desktop's viewer faked; the window it makes belongs to `owner`.
class OpenHelpTest : public ::testing::Test
{
protected:
    std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
    QList<QUrl> offered;
    bool desktopOpens = false;
    void SetUp() override
    {
        SetHelpViewerHook([this](const QUrl& url) {
            offered << url;
            return desktopOpens;
        });
    }
    void TearDown() override
    {
        owner.reset();
        SetHelpViewerHook({});
    }
};

TEST_F(OpenHelpTest, TheDesktopsViewerIsPreferred)
{
    desktopOpens = true;
    EXPECT_TRUE(OpenHelpFile(kChm, owner.get()));
    EXPECT_EQ(offered, QList<QUrl>{QUrl::fromLocalFile(kChm)});
    EXPECT_EQ(SharedHelpWindow(), nullptr);
    EXPECT_EQ(owner->findChild<THelpWindow*>(), nullptr);
}

TEST_F(OpenHelpTest, WithoutAViewerTheHelpWindowShowsAndIsReused)
{
    EXPECT_TRUE(OpenHelpFile(kChm, owner.get()));
    EXPECT_EQ(offered.size(), 1);
    THelpWindow* window = SharedHelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->ChmPath(), kChm);
    EXPECT_EQ(window->CurrentPage().toStdString(), "index.htm");
    EXPECT_GT(window->Contents()->topLevelItemCount(), 5);

    window->hide();
    EXPECT_TRUE(OpenHelpFile(kChm, owner.get()));
    EXPECT_EQ(SharedHelpWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(owner->findChildren<THelpWindow*>().size(), 1);

    // The window goes with its owner.
    owner.reset();
    EXPECT_EQ(SharedHelpWindow(), nullptr);
}

TEST_F(OpenHelpTest, TheHelpWindowOpensOverItsOwnerAndEscapeClosesIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    owner->resize(624, 499);
    owner->show();
    struct Case
    {
        const char* what;
        QPoint ownerAt; // the owner's top-left corner, from the screen's
        bool centred;   // the help window fits on the screen centred over the owner
    };
    // Near an edge it is pushed back onto the screen, still over its owner.
    const Case cases[] = {
        {"centred", QPoint((screen.width() - 624) / 2, (screen.height() - 499) / 2), true},
        {"near the bottom right", QPoint(screen.width() - 300, screen.height() - 200), false},
        {"at the top left", QPoint(0, 0), false},
    };
    for (const Case& c : cases) {
        owner->move(screen.topLeft() + c.ownerAt);
        EXPECT_TRUE(OpenHelpFile(kChm, owner.get())) << c.what;
        THelpWindow* window = SharedHelpWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible()) << c.what;
        const QRect help = window->frameGeometry(), over = owner->frameGeometry();
        if (c.centred) {
            EXPECT_LE((help.center() - over.center()).manhattanLength(), 2) << c.what;
        }
        EXPECT_TRUE(screen.contains(help)) << c.what;
        EXPECT_TRUE(help.intersects(over)) << c.what;

        // Escape closes it, from the page as from the contents.
        QApplication::setActiveWindow(window);
        QWidget* focus = c.centred ? static_cast<QWidget*>(window->Browser()) : window->Contents();
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible()) << c.what;
    }
}

TEST_F(OpenHelpTest, AMissingFileShowsNothingAndSaysWhereItLooked)
{
    TempDir dir;
    const QString missing = QString::fromStdString(dir.file("Ferret.chm"));
    bool result = true;
    const std::string said = CaptureStderr([&] { result = OpenHelpFile(missing, owner.get()); });
    EXPECT_FALSE(result);
    EXPECT_EQ(said, "ferret: no help file at " + missing.toStdString() + "\n");
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(SharedHelpWindow(), nullptr);
    EXPECT_TRUE(owner->findChildren<THelpWindow*>().isEmpty());
}

TEST_F(OpenHelpTest, TheFirstHelpFileThatIsThereIsOpenedAndNoneNamesEveryPathTried)
{
    TempDir dir;
    const QString missing = QString::fromStdString(dir.file("Ferret.chm"));
    const QString folder = QString::fromStdString(dir.path());
    EXPECT_TRUE(OpenHelpFile(QStringList{missing, folder, kChm}, owner.get()));
    EXPECT_EQ(offered, QList<QUrl>{QUrl::fromLocalFile(kChm)});
    ASSERT_NE(SharedHelpWindow(), nullptr);
    EXPECT_EQ(SharedHelpWindow()->ChmPath(), kChm);

    offered.clear();
    bool result = true;
    const std::string said = CaptureStderr([&] {
        result = OpenHelpFile(QStringList{missing, folder}, owner.get());
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(said, "ferret: no help file at " + missing.toStdString() + " or " +
                        folder.toStdString() + "\n");
    EXPECT_TRUE(offered.isEmpty());
}

// Without Ferret.chm in the current folder the help button falls back to the program's own:
// beside the executable, else the installed one under <bin>/../share/ferret/.
TEST_F(OpenHelpTest, TheHelpButtonFallsBackToTheProgramsHelpFile)
{
    TempDir dir;
    auto forms = std::make_unique<TApplicationForms>(
        GroupStore(dir.file("Templates.dat"), RealFs()), RealFs());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    auto* button = FormZOdeDorura->findChild<QToolButton*>(QStringLiteral("SpdBtnHelp"));

    // Nowhere: every place looked in is named.
    const std::vector<std::string> own = DataFileCandidates("Ferret.chm", ApplicationDir());
    ASSERT_EQ(own.size(), 2u);
    for (const std::string& path : own)
        ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    const std::string said = CaptureStderr([&] { QTest::mouseClick(button, Qt::LeftButton); });
    EXPECT_EQ(said, "ferret: no help file at " + dir.file("Ferret.chm") + " or " + own[0] + " or " +
                        own[1] + "\n");
    EXPECT_TRUE(offered.isEmpty());

    // The installed one, in the build folder's share/ferret/ for the test program.
    const QString installed = QString::fromStdString(own[1]);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    ASSERT_TRUE(QFile::copy(kChm, installed));
    QTest::mouseClick(button, Qt::LeftButton);
    QFile::remove(installed);
    QDir().rmpath(QFileInfo(installed).path());
    QDir::setCurrent(before);
    EXPECT_EQ(offered, QList<QUrl>{QUrl::fromLocalFile(installed)});
}

TEST_F(OpenHelpTest, TheHelpButtonOpensTheHelpFileOfTheCurrentFolderInTheHelpWindow)
{
    TempDir dir;
    auto forms = std::make_unique<TApplicationForms>(
        GroupStore(dir.file("Templates.dat"), RealFs()), RealFs());
    FormZOdeDorura->show();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(FERRET_BUILD_DIR)));
    QTest::mouseClick(FormZOdeDorura->findChild<QToolButton*>(QStringLiteral("SpdBtnHelp")),
                      Qt::LeftButton);
    QDir::setCurrent(before);
    EXPECT_EQ(offered, QList<QUrl>{QUrl::fromLocalFile(kChm)});
    THelpWindow* window = SharedHelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), FormZOdeDorura);
    EXPECT_EQ(window->CurrentPage().toStdString(), "index.htm");
    forms.reset();
    EXPECT_EQ(SharedHelpWindow(), nullptr);
}

} // namespace
