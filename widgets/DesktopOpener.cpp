#include "widgets/DesktopOpener.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include <memory>

namespace ferret {

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

// The folder that holds `path`: everything before its last "/", or "/" for a file at the root.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

class SessionDesktop : public DesktopOpener
{
public:
    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool OpenFile(const std::string& path) override
    {
        return QDesktopServices::openUrl(FileUrlOf(path));
    }

    bool ShowInFolder(const std::string& path) override
    {
        const std::string folder = FolderOf(path);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
        // A file manager that is neither running nor startable by the bus cannot answer: open
        // the folder at once instead of waiting for the call to fail.
        if (!names || (!names->isServiceRegistered(kFileManager).value() &&
                       !names->activatableServiceNames().value().contains(kFileManager)))
            return QDesktopServices::openUrl(FileUrlOf(folder));
        QDBusMessage call = QDBusMessage::createMethodCall(
            kFileManager, QStringLiteral("/org/freedesktop/FileManager1"), kFileManager,
            QStringLiteral("ShowItems"));
        call << QStringList{QString::fromLatin1(FileUrlOf(path).toEncoded())} << QString();
        // Starting a file manager may take a while: the window goes on meanwhile, and should the
        // call fail after all, the folder is opened then.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [folder](QDBusPendingCallWatcher* done) {
                             if (QDBusPendingReply<>(*done).isError())
                                 QDesktopServices::openUrl(FileUrlOf(folder));
                             done->deleteLater();
                         });
        return true;
    }
};

} // namespace

DesktopOpener& SystemDesktop()
{
    static SessionDesktop desktop;
    return desktop;
}

QUrl FileUrlOf(const std::string& path)
{
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

QUrl AddressUrl(std::string_view address)
{
    static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(static_cast<qsizetype>(address.size()));
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || kUnsafe.find(c) != std::string_view::npos) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xf];
        } else {
            encoded += c;
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

void CopyBytes(std::string_view bytes)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto text = [bytes] {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("text/plain"),
                      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        return data.release(); // the clipboard takes it
    };
    clipboard->setMimeData(text(), QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setMimeData(text(), QClipboard::Selection);
}

} // namespace ferret
