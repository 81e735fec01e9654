// Ferret's small pictures: the window icon and the glyphs of the speed buttons, from the
// program's resources (app/images). Disabled buttons show the grey variant that QIcon derives.
#pragma once

#include <QFont>
#include <QIcon>

namespace ferret {

enum class GlyphKind
{
    AppIcon,
    Help,
    Add,
    Delete,
    Edit,
    EditGroups
};

QIcon Glyph(GlyphKind kind);

// The windows' font: a sans-serif of 8 points whose widths are close to those the layouts were
// drawn for (Liberation Sans where installed, else the platform's sans-serif).
QFont FormFont();

} // namespace ferret
