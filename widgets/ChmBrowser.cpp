#include "widgets/ChmBrowser.h"

#include <QFile>
#include <QUrl>

#include <chm_lib.h>
#include <memory>

namespace ferret {

QString TipsPageUrl(const QString& folder, int n)
{
    // One pass of arg(), so that a "%1" in the folder is never substituted.
    return QStringLiteral("its:%1Ferret.chm::/other_products%2.htm")
        .arg(folder, QString::number(n));
}

std::optional<QByteArray> ReadChmPage(const QString& chmPath, const QString& page)
{
    const QByteArray path = QFile::encodeName(chmPath);
    std::unique_ptr<chmFile, decltype(&chm_close)> file(chm_open(path.constData()), &chm_close);
    if (!file) return std::nullopt;
    chmUnitInfo unit;
    const QByteArray object = page.toUtf8();
    if (chm_resolve_object(file.get(), object.constData(), &unit) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    // The length comes from the file: a broken help file must not make us allocate anything.
    constexpr LONGUINT64 kLargestPage = 64 << 20;
    if (unit.length > kLargestPage) return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(unit.length), Qt::Uninitialized);
    const LONGINT64 got =
        chm_retrieve_object(file.get(), &unit, reinterpret_cast<unsigned char*>(bytes.data()), 0,
                            static_cast<LONGINT64>(unit.length));
    if (got < 0) return std::nullopt;
    bytes.truncate(static_cast<qsizetype>(got));
    return bytes;
}

namespace {
// Splits "its:<file>::/<page>" into the help file and the page; false for other URLs.
bool SplitItsUrl(const QString& url, QString* file, QString* page)
{
    if (!url.startsWith(QLatin1String("its:"), Qt::CaseInsensitive)) return false;
    const qsizetype sep = url.indexOf(QLatin1String("::"));
    if (sep < 0) return false;
    *file = url.mid(4, sep - 4);
    *page = url.mid(sep + 2);
    if (!page->startsWith(QLatin1Char('/'))) page->prepend(QLatin1Char('/'));
    return true;
}

// The source for an its: URL; QUrl would escape the folder, so the URL is kept as built and
// read back in loadResource.
QUrl ItsSource(const QString& url)
{
    QUrl source;
    source.setScheme(QStringLiteral("its"));
    source.setPath(url.mid(4), QUrl::DecodedMode);
    return source;
}
} // namespace

void TChmBrowser::Navigate(const QString& url)
{
    setSource(ItsSource(url));
    // Shown without a history entry: Back never leads to an earlier tip.
    clearHistory();
}

void TChmBrowser::NavigateWithHistory(const QString& url)
{
    setSource(ItsSource(url));
}

QVariant TChmBrowser::loadResource(int type, const QUrl& name)
{
    if (name.scheme() == QLatin1String("its")) {
        QString file, page;
        if (SplitItsUrl(QStringLiteral("its:") + name.path(QUrl::FullyDecoded), &file, &page)) {
            if (const std::optional<QByteArray> bytes = ReadChmPage(file, page)) {
                if (type == QTextDocument::HtmlResource) return QString::fromUtf8(*bytes);
                return *bytes;
            }
        }
        return {};
    }
    return QTextBrowser::loadResource(type, name);
}

} // namespace ferret
