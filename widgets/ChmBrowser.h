// The tips pane: a text browser that shows pages stored inside a compiled help file, named by
// URLs of the form its:<folder>Ferret.chm::/<page>.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextBrowser>

#include <optional>

namespace ferret {

// "its:" + folder + "Ferret.chm::/other_products" + n + ".htm"; the folder unchanged and
// unescaped, n in decimal without leading zeros.
QString TipsPageUrl(const QString& folder, int n);

// The bytes of `page` (like "/index.htm") inside the compiled help file `chmPath`; nullopt when
// the file cannot be opened or holds no such page.
std::optional<QByteArray> ReadChmPage(const QString& chmPath, const QString& page);

class TChmBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    // Loads the page that `url` names (see above), without a history entry; a missing page
    // shows an empty page.
    void Navigate(const QString& url);
    // Loads the page that `url` names as a link would: the page shown before stays reachable
    // with backward(). A missing page shows an empty page.
    void NavigateWithHistory(const QString& url);

protected:
    // Resolves its: URLs, and relative links and images of a page, inside the same help file.
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace ferret
