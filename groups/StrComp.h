// Path mask matching: whether a full path fits a mask with the wildcards * and ?.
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

// True when the (already lower-cased) path fits the mask, which may be in any case. After the
// first * of a mask, ? is a literal and each segment is taken at its first occurrence only; a
// * at the very end stands for at least one character. An empty mask or path fits nothing.
// No side effects; never fails.
bool MatchPathMask(std::string_view path, std::string_view mask);

// The same for a mask that the caller has already lower-cased with LowerAscii, so that a
// mask used for many paths is lowered once.
bool MatchLoweredMask(std::string_view path, std::string_view loweredMask);

} // namespace ferret
