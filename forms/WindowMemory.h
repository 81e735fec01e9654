// What the main window keeps between runs in the settings file (Ferret.ini, section [Window]):
// the drive field, the substring, the window's place and size, and the width of the results
// list. A plain value, read and written whole; it knows no widget.
#pragma once

#include "base/SettingsFile.h"

#include <QPoint>
#include <QSize>

#include <optional>
#include <string>

namespace ferret {

struct WindowMemory
{
    std::optional<std::string> drive;     // the drive field's text, as typed bytes
    std::optional<std::string> substring; // the substring field's text, as typed bytes
    std::optional<QPoint> place;          // the top-left corner of the window's frame
    std::optional<QSize> size;            // the window's inner size
    bool maximized = false;
    std::optional<int> listWidth; // the results list's width, which the splitter sets

    // What `settings` remembers. A key that is missing, or whose value is not one the window
    // could have written (a number out of range, a size of nothing), is left out, so the
    // window keeps its own for it; a file that cannot be read gives an empty memory.
    static WindowMemory Read(const SettingsFile& settings);
    // Writes the known fields into [Window], keeping every other line of the file. A text that
    // does not fit one line is not written (the file keeps its old one). False when the file
    // was left as it was: see SettingsFile::Keep (unreadable or untidy files are never
    // written).
    bool Write(const SettingsFile& settings) const;
};

} // namespace ferret
