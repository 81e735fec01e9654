// ASCII letter case, the only case that paths, masks, group names and profile keys know: A to Z
// and a to z; every other byte is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace ferret {

// Lower-cases A-Z only; every other byte stays as it is.
inline char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerAscii(std::string_view text);
// The same, in place: `text` is overwritten with `from` lower-cased, reusing its storage.
void AssignLowerAscii(std::string& text, std::string_view from);

// True when a and b are equal ignoring ASCII letter case.
bool EqualNoCaseAscii(std::string_view a, std::string_view b);

} // namespace ferret
