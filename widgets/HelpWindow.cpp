/*
 * Reads a compiled help file's table of contents and shows its pages in one shared window, unless
 * the desktop has a viewer of its own. OpenHelpFile picks the first existing path and asks the
 * hook or xdg-mime for a viewer. Otherwise it makes or reuses the window held in a QPointer, whose
 * Open fills the tree from ReadHelpContents and navigates the browser. ReadHelpContents parses the
 * first .hhc object, or else lists the pages with their titles. The tree and the browser follow
 * each other: choosing an entry calls ShowPage, and each source change selects the matching entry
 * with the tree's signals blocked, so nothing loads twice.
 */
#include "widgets/HelpWindow.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chm_lib.h>
#include <cstdio>
#include <memory>

namespace ferret {

namespace {

// Replaces the character references of HTML text: the named ones a contents file or a title
// uses, and numeric ones. Unknown references stay as written.
QString DecodeEntities(const QString& text)
{
    // Text without '&' holds no reference and is returned unchanged.
    if (!text.contains(QLatin1Char('&'))) return text;
    // Three forms: decimal "&#65;", hexadecimal "&#x41;" and named "&amp;"; anything else is not
    // matched at all.
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    QString out;
    qsizetype last = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        QString replacement;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex =
                name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            // The digits follow "#x" or "#", so the parse starts two or one characters into the
            // name.
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Zero and codes beyond the Unicode range leave the replacement empty, so the
            // reference stays as written.
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t c = code;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else {
            const QString lower = name.toLower();
            if (lower == QLatin1String("amp"))
                replacement = QStringLiteral("&");
            else if (lower == QLatin1String("lt"))
                replacement = QStringLiteral("<");
            else if (lower == QLatin1String("gt"))
                replacement = QStringLiteral(">");
            else if (lower == QLatin1String("quot"))
                replacement = QStringLiteral("\"");
            else if (lower == QLatin1String("apos"))
                replacement = QStringLiteral("'");
            else if (lower == QLatin1String("nbsp"))
                replacement = QStringLiteral(" ");
        }
        // Skipping leaves `last` where it was, so the unknown reference is copied with the next
        // stretch of text: "a &amp; b &foo; c" becomes "a & b &foo; c".
        if (replacement.isEmpty()) continue;
        // The text between the previous replaced reference and this one.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replacement;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The attributes of a tag's text (what follows its name), names lower-cased, values decoded.
QHash<QString, QString> TagAttributes(const QString& text)
{
    // A name, then an optional value: double-quoted (group 2), single-quoted (group 3) or bare
    // (group 4). A name without a value maps to an empty string.
    static const QRegularExpression attribute(QStringLiteral(
        R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*(?:=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re"));
    QHash<QString, QString> attributes;
    for (auto it = attribute.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString value = m.captured(2);
        // A group that took part has a start of 0 or more; only one of groups 2 to 4 can match.
        if (m.capturedStart(3) >= 0) value = m.captured(3);
        if (m.capturedStart(4) >= 0) value = m.captured(4);
        // QHash::insert replaces, so when a name repeats, its last value wins.
        attributes.insert(m.captured(1).toLower(), DecodeEntities(value));
    }
    return attributes;
}

// A contents entry's page as the window shows it: without a leading "/" and without an anchor.
QString PageOfLocal(QString local)
{
    // "/sub/page.htm#top" becomes "sub/page.htm".
    local = local.trimmed();
    const qsizetype hash = local.indexOf(QLatin1Char('#'));
    if (hash >= 0) local.truncate(hash);
    while (local.startsWith(QLatin1Char('/'))) local.remove(0, 1);
    return local;
}

// "its:" + file + "::/" + page, as TChmBrowser reads it.
QString ItsUrl(const QString& chmPath, const QString& page)
{
    // For "/usr/share/x.chm" and "index.htm": "its:/usr/share/x.chm::/index.htm".
    return QStringLiteral("its:") + chmPath + QStringLiteral("::/") + page;
}

// The page that an its: source shows, like "index.htm"; empty for other URLs.
QString PageOfSource(const QUrl& source)
{
    if (source.scheme() != QLatin1String("its")) return {};
    const QString path = source.path(QUrl::FullyDecoded);
    // The last "::" separates the file from the page: path "/x.chm::/a.htm#b" gives "a.htm".
    const qsizetype sep = path.lastIndexOf(QLatin1String("::"));
    return sep < 0 ? QString() : PageOfLocal(path.mid(sep + 2));
}

// The title of an HTML page, entities decoded and white space simplified; empty without one.
QString PageTitle(const QByteArray& html)
{
    // Non-greedy and across lines, so the first title is taken even when it wraps; the bytes are
    // read as UTF-8.
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = title.match(QString::fromUtf8(html));
    return m.hasMatch() ? DecodeEntities(m.captured(1)).simplified() : QString();
}

bool IsPage(const QString& object)
{
    return object.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ||
           object.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
}

int CollectObject(chmFile*, chmUnitInfo* unit, void* context)
{
    // Callback of chm_enumerate: `context` is the QStringList passed by ListChmObjects, and each
    // object's stored path is appended.
    static_cast<QStringList*>(context)->append(QString::fromUtf8(unit->path));
    return CHM_ENUMERATOR_CONTINUE;
}

// Asks the desktop's MIME associations for a viewer of compiled help; opens the file with it
// when there is one. A missing or slow xdg-mime counts as no viewer.
bool DesktopOpensHelp(const QUrl& url)
{
    // The two MIME types are tried in turn; the first that has a default application decides.
    for (const char* type : {"application/vnd.ms-htmlhelp", "application/x-chm"}) {
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), QLatin1String(type)});
        // A process that does not start or takes over two seconds is killed and reaped briefly,
        // and the next type is tried.
        if (!query.waitForFinished(2000)) {
            query.kill();
            query.waitForFinished(500);
            continue;
        }
        // A clean exit with non-empty output (the name of the default application) counts as a
        // viewer.
        if (query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
            !query.readAllStandardOutput().trimmed().isEmpty())
            return QDesktopServices::openUrl(url);
    }
    return false;
}

HelpViewerHook& ViewerHook()
{
    // Empty unless SetHelpViewerHook set it; then OpenHelpFile asks xdg-mime instead.
    static HelpViewerHook hook;
    return hook;
}

QPointer<THelpWindow>& SharedWindow()
{
    // A QPointer turns null once the window is deleted (closed without an owner, or with its
    // owner), so OpenHelpFile then makes a new one.
    static QPointer<THelpWindow> window;
    return window;
}

} // namespace

std::vector<HelpTopic> ParseHelpContents(const QByteArray& html)
{
    const QString text = QString::fromUtf8(html);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString stripped = text;
    // Comments go first, so tags inside them are never seen as entries.
    stripped.remove(comment);
    // Groups: the closing slash, the tag name, and the rest up to '>', where quoted values may
    // hold '>'.
    static const QRegularExpression tag(
        QStringLiteral(R"re(<\s*(/?)\s*([A-Za-z][A-Za-z0-9]*)((?:[^>"']|"[^"]*"|'[^']*')*)>)re"));

    std::vector<HelpTopic> topics;
    // The lists being filled, outermost first; a <UL> after an entry holds that entry's children.
    std::vector<std::vector<HelpTopic>*> lists{&topics};
    bool inEntry = false;
    HelpTopic entry;
    // An entry ends at its </OBJECT>, or at the next list tag or object when that is missing.
    const auto finishEntry = [&] {
        if (!inEntry) return;
        inEntry = false;
        // An entry with neither name nor page is dropped; one without a name is named by its page.
        if (entry.name.isEmpty() && entry.page.isEmpty()) return;
        if (entry.name.isEmpty()) entry.name = entry.page;
        lists.back()->push_back(std::move(entry));
        entry = HelpTopic{};
    };
    for (auto it = tag.globalMatch(stripped); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        // Parameters outside a sitemap object are ignored; in one, the first Name and the first
        // Local win.
        if (name == QLatin1String("param")) {
            if (!inEntry) continue;
            const QHash<QString, QString> attributes = TagAttributes(m.captured(3));
            const QString param = attributes.value(QStringLiteral("name")).trimmed().toLower();
            const QString value = attributes.value(QStringLiteral("value"));
            if (param == QLatin1String("name") && entry.name.isEmpty())
                entry.name = value.simplified();
            else if (param == QLatin1String("local") && entry.page.isEmpty())
                entry.page = PageOfLocal(value);
        } else if (name == QLatin1String("object")) {
            // Any object tag ends the entry before it; only an opening one with type text/sitemap
            // starts a new entry.
            finishEntry();
            if (closing) continue;
            const QHash<QString, QString> attributes = TagAttributes(m.captured(3));
            inEntry = attributes.value(QStringLiteral("type"))
                          .trimmed()
                          .compare(QLatin1String("text/sitemap"), Qt::CaseInsensitive) == 0;
            entry = HelpTopic{};
        } else if (name == QLatin1String("ul") || name == QLatin1String("li")) {
            finishEntry();
            if (name == QLatin1String("li")) continue;
            // A <UL> nests into the last entry of the current list; with no entry yet it pushes
            // the same list again, so its </UL> pops back to the same level. For
            // "<UL><LI><OBJECT>A</OBJECT><UL><LI><OBJECT>B…</UL></UL>", A lands in topics and B in
            // A's children.
            if (!closing) {
                std::vector<HelpTopic>* list = lists.back();
                lists.push_back(list->empty() ? list : &list->back().children);
            } else if (lists.size() > 1) {
                lists.pop_back();
            }
        }
    }
    // An object still open at the end of the text is kept too.
    finishEntry();
    return topics;
}

QStringList ListChmObjects(const QString& chmPath)
{
    // The path as the file system's bytes for chm_open; a null handle (unreadable file) gives the
    // empty list, and the handle is closed with chm_close on return.
    const QByteArray path = QFile::encodeName(chmPath);
    std::unique_ptr<chmFile, decltype(&chm_close)> file(chm_open(path.constData()), &chm_close);
    QStringList objects;
    if (!file) return objects;
    // Only ordinary file objects are listed.
    chm_enumerate(file.get(), CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, &CollectObject, &objects);
    return objects;
}

std::vector<HelpTopic> ReadHelpContents(const QString& chmPath)
{
    const QStringList objects = ListChmObjects(chmPath);
    // Only the first .hhc object is tried: the break is reached when it cannot be read or gives no
    // entries, and the fallback below is used.
    for (const QString& object : objects) {
        if (!object.endsWith(QLatin1String(".hhc"), Qt::CaseInsensitive)) continue;
        if (const std::optional<QByteArray> hhc = ReadChmPage(chmPath, object)) {
            std::vector<HelpTopic> topics = ParseHelpContents(*hhc);
            if (!topics.empty()) return topics;
        }
        break;
    }
    // No usable contents file: the default topic, then the other pages by name.
    QStringList pages;
    for (const QString& object : objects)
        if (IsPage(object)) pages << PageOfLocal(object);
    pages.sort(Qt::CaseInsensitive);
    // The lookup is case-sensitive; an index > 0 means "index.htm" exists but is not first yet.
    const qsizetype index = pages.indexOf(QStringLiteral("index.htm"));
    if (index > 0) pages.move(index, 0);
    std::vector<HelpTopic> topics;
    for (const QString& page : pages) {
        // The "/" is put back, since stored names begin with it.
        const std::optional<QByteArray> bytes = ReadChmPage(chmPath, QLatin1Char('/') + page);
        QString title = bytes ? PageTitle(*bytes) : QString();
        topics.push_back(HelpTopic{title.isEmpty() ? page : title, page, {}});
    }
    return topics;
}

// A Qt::Window with a parent is a top-level window of its own, owned and deleted by that parent.
THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Ferret Help"));
    resize(780, 540);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* buttons = new QHBoxLayout;
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("HelpBack"));
    back_->setArrowType(Qt::LeftArrow);
    back_->setToolTip(QStringLiteral("Back (Alt+Left)"));
    // Both buttons stay disabled until the browser reports a history to walk.
    back_->setEnabled(false);
    forward_ = new QToolButton(this);
    forward_->setObjectName(QStringLiteral("HelpForward"));
    forward_->setArrowType(Qt::RightArrow);
    forward_->setToolTip(QStringLiteral("Forward (Alt+Right)"));
    forward_->setEnabled(false);
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("HelpSplitter"));
    contents_ = new QTreeWidget(splitter);
    contents_->setObjectName(QStringLiteral("HelpContents"));
    contents_->setHeaderHidden(true);
    contents_->setColumnCount(1);
    browser_ = new TChmBrowser(splitter);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    // Links are followed here: pages of the help file in this window, with a history entry;
    // any other address with the desktop's browser.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // Relative links resolve against the page shown: "b.htm" clicked on "its:/x.chm::/a.htm"
        // gives "its:/x.chm::/b.htm".
        const QUrl target = browser_->source().resolved(link);
        if (target.scheme() == QLatin1String("its"))
            browser_->setSource(target);
        else
            QDesktopServices::openUrl(target);
    });
    splitter->addWidget(contents_);
    splitter->addWidget(browser_);
    // The browser pane takes all extra width when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({230, 550});
    layout->addWidget(splitter, 1);

    // Shortcuts of the whole window that act at once (a button's shortcut clicks it later).
    auto* backKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    auto* forwardKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
    connect(backKey, &QShortcut::activated, browser_, &QTextBrowser::backward);
    connect(forwardKey, &QShortcut::activated, browser_, &QTextBrowser::forward);
    // Escape closes the window, wherever its focus is.
    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    // The buttons' enabled state follows the browser's history from here on.
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    // The URL as given: while the signal is sent, source() may still name the page before.
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this](const QUrl& url) { SelectTopic(PageOfSource(url)); });
    // A heading without a page does nothing; ShowPage ignores the page already shown, so selecting
    // its entry adds no history.
    const auto showTopic = [this](QTreeWidgetItem* item) {
        if (!item) return;
        const QString page = item->data(0, Qt::UserRole).toString();
        if (!page.isEmpty()) ShowPage(page);
    };
    connect(contents_, &QTreeWidget::currentItemChanged, this, showTopic);
    // itemClicked too, since clicking the current item again does not change it.
    connect(contents_, &QTreeWidget::itemClicked, this, showTopic);
}

void THelpWindow::Open(const QString& chmPath, const QString& page)
{
    // Stored first: ShowPage builds its URLs from it.
    chmPath_ = chmPath;
    {
        // With the tree's signals blocked, clearing and filling it never calls showTopic and loads
        // nothing.
        const QSignalBlocker block(contents_);
        contents_->clear();
        AddTopics(nullptr, ReadHelpContents(chmPath));
        contents_->expandAll();
    }
    browser_->Navigate(ItsUrl(chmPath, PageOfLocal(page)));
    // The buttons are reset, since the history starts afresh with this page.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    // The entry of the page actually in the browser, which stays empty when the file could not be
    // read.
    SelectTopic(CurrentPage());
}

void THelpWindow::ShowPage(const QString& page)
{
    const QString wanted = PageOfLocal(page);
    // An empty page or the one shown already is ignored, so no duplicate history entry is made.
    if (wanted.isEmpty() || wanted == CurrentPage()) return;
    browser_->NavigateWithHistory(ItsUrl(chmPath_, wanted));
}

QString THelpWindow::CurrentPage() const
{
    return PageOfSource(browser_->source());
}

void THelpWindow::PlaceOver(const QWidget* owner)
{
    // The owner's top-level window; with no owner, the window's own screen is used.
    const QWidget* over = owner ? owner->window() : nullptr;
    QScreen* screen = over ? over->screen() : this->screen();
    // Without a screen the window stays where it is.
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QPoint centre =
        over && over->isVisible() ? over->frameGeometry().center() : area.center();
    // The frame adds to the size once the window has been shown; before, the size is the best
    // there is.
    const QSize size = frameGeometry().size().expandedTo(this->size());
    QPoint topLeft = centre - QPoint(size.width() / 2, size.height() / 2);
    // Kept on the screen: a main window near an edge pushes it inwards, its title bar first.
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height())));
    move(topLeft);
}

void THelpWindow::AddTopics(QTreeWidgetItem* parent, const std::vector<HelpTopic>& topics)
{
    for (const HelpTopic& topic : topics) {
        // Top-level topics go straight into the tree; each item keeps its page under Qt::UserRole
        // for showTopic and SelectTopic.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(contents_);
        item->setText(0, topic.name);
        item->setData(0, Qt::UserRole, topic.page);
        AddTopics(item, topic.children);
    }
}

void THelpWindow::SelectTopic(const QString& page)
{
    // The entry of the page, selected without loading it again.
    const QSignalBlocker block(contents_);
    // A pre-order walk; the first item whose page matches, ignoring case, becomes current.
    for (QTreeWidgetItemIterator it(contents_); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString().compare(page, Qt::CaseInsensitive) == 0) {
            contents_->setCurrentItem(*it);
            return;
        }
    }
    // No entry for the page: nothing stays selected.
    contents_->clearSelection();
}

void SetHelpViewerHook(HelpViewerHook hook)
{
    ViewerHook() = std::move(hook);
}

bool OpenHelpFile(const QString& chmPath, QWidget* parent)
{
    return OpenHelpFile(QStringList{chmPath}, parent);
}

bool OpenHelpFile(const QStringList& chmPaths, QWidget* parent)
{
    // The first path that exists as a regular file; folders and missing paths are passed over.
    const auto found = std::find_if(chmPaths.begin(), chmPaths.end(),
                                    [](const QString& path) { return QFileInfo(path).isFile(); });
    if (found == chmPaths.end()) {
        QByteArray tried;
        for (const QString& path : chmPaths) {
            // Paths are joined as bytes, like "a.chm or b.chm", so the line names them as the disk
            // does.
            if (!tried.isEmpty()) tried += " or ";
            tried += QFile::encodeName(path);
        }
        std::fprintf(stderr, "ferret: no help file at %s\n", tried.constData());
        std::fflush(stderr);
        return false;
    }
    const QString& chmPath = *found;
    const QUrl url = QUrl::fromLocalFile(chmPath);
    // The test hook, when set, replaces the xdg-mime query and the desktop's viewer.
    const bool desktopOpened = ViewerHook() ? ViewerHook()(url) : DesktopOpensHelp(url);
    if (desktopOpened) return true;

    QPointer<THelpWindow>& window = SharedWindow();
    if (!window) {
        // Made once and reused until deleted; the QPointer is null again after that.
        window = new THelpWindow(parent);
        // Without an owner the window goes when closed; with one it lives as long as that.
        if (!parent) window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The same file keeps its tree, page and history; only another file is read again.
    if (window->ChmPath() != chmPath) window->Open(chmPath);
    // Each time it comes back, over the window that asked for it; an open one stays put.
    if (!window->isVisible()) window->PlaceOver(parent);
    window->show();
    window->raise();
    // The window is shown, brought to the front and given focus each time, whether new or reused.
    window->activateWindow();
    return true;
}

THelpWindow* SharedHelpWindow()
{
    // nullptr once the window has been deleted, or before one was made.
    return SharedWindow().data();
}

} // namespace ferret
