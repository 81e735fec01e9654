// Path mask matching: whether a full path fits a mask with the wildcards * and ?.
#pragma once

#include "base/Ascii.h"

#include <string>
#include <string_view>

namespace ferret {

// True when the (already lower-cased) path fits the mask, which may be in any case. After the
// first * of a mask, ? is a literal and each segment is taken at its first occurrence only; a
// * at the very end stands for at least one character. An empty mask or path fits nothing.
// No side effects; never fails.
bool MatchPathMask(std::string_view path, std::string_view mask);

// The same for a mask that the caller has already lower-cased with LowerAscii, so that a
// mask used for many paths is lowered once.
bool MatchLoweredMask(std::string_view path, std::string_view loweredMask);

} // namespace ferret
