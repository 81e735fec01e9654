// Build-time tool: writes Dictionary.dat from the desktop's MIME database. Each glob "*.ext"
// gives an "Extensions" key ".ext", each literal file name a "Special Files" key, and the
// type's description is the value. Usage: make-dictionary OUTPUT
#include "base/ProfileFile.h"
#include "base/FileAccess.h"

#include <QCoreApplication>
#include <QMimeDatabase>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-dictionary OUTPUT\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    std::sort(types.begin(), types.end(),
              [](const QMimeType& a, const QMimeType& b) { return a.name() < b.name(); });

    std::string extensions = "[Extensions]\r\n", special = "[Special Files]\r\n";
    const auto line = [](const QString& key, const QString& value) {
        return key.toStdString() + "=" + value.simplified().toStdString() + "\r\n";
    };
    // The reader keeps the first line of a key, so the line that names the right type goes
    // first: the type whose own preferred extension it is (".html" is an HTML document before it
    // is an XHTML page), then the type the database itself gives a file of that name (".htm"
    // too is an HTML document), then any other.
    const QMimeDatabase db;
    const auto rank = [&db](const QMimeType& type, const QString& glob) {
        if (glob == QLatin1String("*.") + type.preferredSuffix()) return 0;
        const QString name =
            glob.startsWith(QLatin1String("*.")) ? QLatin1Char('x') + glob.mid(1) : glob;
        if (db.mimeTypeForFile(name, QMimeDatabase::MatchExtension) == type) return 1;
        return 2;
    };
    for (int pass = 0; pass < 3; ++pass)
        for (const QMimeType& type : types) {
            const QString description = type.comment().simplified();
            if (description.isEmpty()) continue;
            for (const QString& glob : type.globPatterns()) {
                if (rank(type, glob) != pass) continue;
                // "=" cannot stand in a key; other wildcards make no dictionary key.
                const auto plain = [](const QString& s) {
                    return !s.isEmpty() && std::none_of(s.begin(), s.end(), [](QChar c) {
                        return c == QLatin1Char('*') || c == QLatin1Char('?') ||
                               c == QLatin1Char('[') || c == QLatin1Char('=');
                    });
                };
                if (glob.startsWith(QLatin1String("*.")) && plain(glob.mid(2)))
                    extensions += line(glob.mid(1), description);
                else if (plain(glob))
                    special += line(glob, description);
            }
        }
    if (!ferret::ReplaceFileAtomically(argv[1], extensions + special)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
