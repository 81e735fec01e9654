/*
 * Maps each glyph kind to a PNG in the program's resources, and builds the windows' font.
 */
#include "widgets/Glyphs.h"

namespace ferret {
QIcon Glyph(GlyphKind kind)
{
    // In the order of GlyphKind.
    static const char* const names[] = {"ferret", "help", "add", "delete", "edit", "edit-groups"};
    // The enum value indexes names: Delete (3) gives ":/images/delete.png".
    return QIcon(
        QStringLiteral(":/images/%1.png").arg(QLatin1String(names[static_cast<int>(kind)])));
}

QFont FormFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

} // namespace ferret
