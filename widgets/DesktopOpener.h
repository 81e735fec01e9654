// What the window hands to the desktop: an address to open in its handler, a file to open in
// its default application, a file to show in the file manager. One small interface, so that
// tests can put a recorder in place of the desktop. Paths are bytes; a name that is not UTF-8
// reaches the desktop as a file:// URL with those bytes percent-encoded, never decoded.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <string>
#include <string_view>

namespace ferret {

class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;
    // Asks the desktop's handler for the scheme of `url` to open it. Does not wait for the
    // handler; false when none could be started.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Opens the file at `path` (bytes, absolute) with the desktop's default application; false
    // when none could be started.
    virtual bool OpenFile(const std::string& path) = 0;
    // Shows the file at `path` selected in the file manager (org.freedesktop.FileManager1
    // ShowItems over the session bus), or, when no file manager answers that call, opens its
    // folder; false when neither worked.
    virtual bool ShowInFolder(const std::string& path) = 0;
};

// The desktop of this session: QDesktopServices (xdg-open) and the session bus. Lives as long
// as the process.
DesktopOpener& SystemDesktop();

// "file://" + `path` with every byte outside the unreserved set and "/" percent-encoded, so
// that the URL names exactly these bytes (QUrl keeps an encoding of a byte that is not UTF-8).
QUrl FileUrlOf(const std::string& path);

// The URL for the address bytes `address` ("scheme://text"): bytes that may not appear in a URL
// as they are (controls, space, bytes from 0x80 up and the like) are percent-encoded, the rest,
// existing "%xx" escapes included, are kept.
QUrl AddressUrl(std::string_view address);

// Puts `bytes` on the clipboard and in the selection buffer (where the platform has one) as
// plain text, byte for byte: a path that is not UTF-8 pastes as the name it is.
void CopyBytes(std::string_view bytes);

} // namespace ferret
