/*
 * Maps each glyph kind to an icon from the application's resource images, and builds the small
 * sans-serif font the forms use.
 */
#include "app/Glyphs.h"

namespace ferret {
QIcon Glyph(GlyphKind kind)
{
    switch (kind) {
    case GlyphKind::AppIcon:
        return QIcon(QStringLiteral(":/images/ferret.png"));
    case GlyphKind::Help:
        return QIcon(QStringLiteral(":/images/help.png"));
    case GlyphKind::Add:
        return QIcon(QStringLiteral(":/images/add.png"));
    case GlyphKind::Delete:
        return QIcon(QStringLiteral(":/images/delete.png"));
    case GlyphKind::Edit:
        return QIcon(QStringLiteral(":/images/edit.png"));
    case GlyphKind::EditGroups:
        return QIcon(QStringLiteral(":/images/edit-groups.png"));
    }
    // A value outside the listed kinds falls through the switch and yields an empty icon.
    return {};
}

QFont FormFont()
{
    QFont font;
    // Families are tried in order, and the sans-serif hint guides the fallback when none is
    // installed.
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

} // namespace ferret
