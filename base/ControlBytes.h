// Control bytes shown as text, so that a file name written to a terminal can neither move the
// cursor nor fake a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace ferret {

// `bytes` with each control byte (0x00-0x1F, 0x7F) written as an escape: \a \b \t \n \v \f \r
// as in C, any other as \xHH (two lower-case hex digits), and each backslash as \\, so that
// the text reads back to exactly `bytes`. Every other byte is copied as it is.
inline std::string EscapeControlBytes(std::string_view bytes)
{
    static const char kLetters[] = "abtnvfr"; // for 0x07 to 0x0D
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x07 && b <= 0x0D) {
            out += '\\';
            out += kLetters[b - 0x07];
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace ferret
