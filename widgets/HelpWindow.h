// Ferret's own help window over the compiled help file, and the help command that prefers the
// desktop's viewer for that file when the desktop has one.
#pragma once

#include "widgets/ChmBrowser.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ferret {

// One entry of a help file's table of contents: its shown name, the page it opens ("" for a
// heading without a page) and the entries below it.
struct HelpTopic
{
    QString name;
    QString page;
    std::vector<HelpTopic> children;
};

// The entries of a contents file (sitemap HTML: <OBJECT type="text/sitemap"> with Name and
// Local params, nested by <UL>). Tolerant: unknown tags, missing closing tags and unbalanced
// lists are passed over; text that holds no entry gives an empty list.
std::vector<HelpTopic> ParseHelpContents(const QByteArray& html);

// The names ("/page.htm") of all objects stored in the help file, in stored order; empty when
// the file cannot be opened.
QStringList ListChmObjects(const QString& chmPath);

// The table of contents of the help file: from its first object ending in ".hhc"; without one,
// the default topic (index.htm) first and then every other page, each named by its title. Empty
// when the file cannot be opened.
std::vector<HelpTopic> ReadHelpContents(const QString& chmPath);

// A top-level window (object name "HelpWindow", title "Ferret Help"): the contents on the left,
// the page on the right, Back and Forward (also Alt+Left and Alt+Right) above them. Escape
// closes it.
class THelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);
    // Shows the contents of `chmPath` and its page `page` (like "index.htm"); the history
    // starts afresh. A file that cannot be read gives an empty list and an empty page.
    void Open(const QString& chmPath, const QString& page = QStringLiteral("index.htm"));
    // Shows `page` of the open file, as a followed link does (Back returns).
    void ShowPage(const QString& page);
    // The open help file, as given to Open.
    const QString& ChmPath() const { return chmPath_; }
    // The page shown, like "index.htm"; empty when none.
    QString CurrentPage() const;
    // Moves the window so that it stands centred over `owner`'s window (over the screen when
    // there is none, or it is hidden), kept within the screen's available area.
    void PlaceOver(const QWidget* owner);
    TChmBrowser* Browser() const { return browser_; }
    QTreeWidget* Contents() const { return contents_; }

private:
    void AddTopics(QTreeWidgetItem* parent, const std::vector<HelpTopic>& topics);
    void SelectTopic(const QString& page);
    QString chmPath_;
    QTreeWidget* contents_ = nullptr;
    TChmBrowser* browser_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
};

// Decides whether the desktop opens the help file at `url` with a viewer of its own: true when
// it did. The default asks the desktop's MIME associations for a viewer of compiled help and,
// when there is one, hands the file to it.
using HelpViewerHook = std::function<bool(const QUrl& url)>;

// Replaces the desktop's viewer (tests); an empty hook restores the default.
void SetHelpViewerHook(HelpViewerHook hook);

// Shows the help file `chmPath`: with the desktop's viewer when it has one that opens it,
// otherwise in Ferret's help window (one window, reused and raised, a child window of `parent`
// when first made; placed over `parent`'s window whenever it was hidden). A missing file: one line
// on stderr naming the path, nothing shown, false.
bool OpenHelpFile(const QString& chmPath, QWidget* parent);
// The same for the first of `chmPaths` that is a file. When none is: one line on stderr naming
// every path tried, nothing shown, false.
bool OpenHelpFile(const QStringList& chmPaths, QWidget* parent);

// The help window OpenHelpFile made, while it exists; nullptr otherwise.
THelpWindow* SharedHelpWindow();

} // namespace ferret
