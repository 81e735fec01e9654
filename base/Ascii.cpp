/*
 * Builds the string forms of the header's one-byte LowerAscii: a lower-cased copy, an in-place
 * overwrite of a target string, and a case-blind equality test.
 */
#include "base/Ascii.h"

namespace ferret {

std::string LowerAscii(std::string_view text)
{
    std::string out;
    AssignLowerAscii(out, text);
    return out;
}

void AssignLowerAscii(std::string& text, std::string_view from)
{
    text.assign(from);
    for (char& c : text) c = LowerAscii(c);
}

bool EqualNoCaseAscii(std::string_view a, std::string_view b)
{
    // Unequal lengths return early, so two empty views compare equal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

} // namespace ferret
