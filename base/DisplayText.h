// The one place where bytes become text and text becomes bytes. Paths, group names, masks and
// URL texts are byte strings; they are decoded only to be shown, and only what the user typed
// is encoded back. A name that is not valid UTF-8 still shows (its bad bytes as U+FFFD), but
// its display text must never be used to name it again: keep the bytes.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ferret {

// Bytes from the disk as display text, decoded as the file system's names are. Never fails.
QString ShowBytes(std::string_view bytes);

// Text the user typed, as the bytes a file name or a store key of that text would hold.
std::string TypedBytes(const QString& text);

// What a field now holding `text` names, when it was filled with ShowBytes(original): the
// original bytes while the text is unchanged (a name that is not UTF-8 keeps its bytes), else
// the typed text encoded.
std::string EditedBytes(const QString& text, std::string_view original);

} // namespace ferret
