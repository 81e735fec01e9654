// Ferret's own reader and writer of profile (INI) files: Templates.dat and Dictionary.dat.
//
// Rules: a leading UTF-8 byte-order mark is skipped and kept. A header line is "[name]"; below it
// each line with "=" is a key line, key before the first "=", value after it, blanks around both
// dropped. Section names and keys compare without regard to ASCII letter case; of equal keys the
// first wins; sections of the same name read as one. A key line needs a non-empty key, and a line
// whose first non-blank is ";" is a comment. Lines the reader does not understand (comments, junk,
// lines before the first header) are kept byte for byte, line ends included, through every change.
// New lines end in CR LF.
#pragma once

#include "base/Ascii.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferret {

class ProfileFile
{
public:
    using Pair = std::pair<std::string, std::string>;

    // Parses `bytes`; line ends may be CR LF, LF or CR, and the last line may have none.
    static ProfileFile Parse(std::string_view bytes);
    // The file's bytes; what Parse read and nothing changed comes back unchanged.
    std::string Serialize() const;

    // Section names in file order, each once (the spelling of its first header).
    std::vector<std::string> Sections() const;
    // The key lines of `section` in file order, with the first of equal keys only.
    std::vector<Pair> Pairs(std::string_view section) const;
    // Whether the section holds at least one key line.
    bool HasKeys(std::string_view section) const;
    // Whether the file reads without doubt: every line is blank, a comment, a header or a key
    // line below a header, and no section has two headers nor any key two lines in its section.
    // A file that is not tidy may hold what a person meant differently; a program that only
    // keeps its own choices there should leave it alone.
    bool Tidy() const;

    // Whether `text` can stand in one line as a section name or a value: it holds no CR or LF,
    // which would end the line early.
    static bool FitsOneLine(std::string_view text);
    // Whether a key line can be written for `key`: it fits one line and, without its blanks,
    // does not begin with "[" or ";", which would read back as a header or a comment.
    static bool CanWriteKey(std::string_view key);

    // Replaces the value of an existing key in its line, or appends "key=value" at the end of
    // the section, or a new section with it at the end of the file. False, with nothing
    // changed, when the section or value does not fit one line or the key cannot be written.
    bool Write(std::string_view section, std::string_view key, std::string_view value);
    // The same as Write for each pair in order, in one pass over the file; false, with nothing
    // changed, when Write would refuse the section or any pair.
    bool WriteMany(std::string_view section, const std::vector<Pair>& pairs);
    // Removes every line of `key` in the section; a missing key changes nothing.
    void DeleteKey(std::string_view section, std::string_view key);
    // Removes every section of that name: each header and its lines up to the next header.
    void EraseSection(std::string_view section);

private:
    struct Line
    {
        std::string text; // without its line end
        std::string end;  // "\r\n", "\n", "\r" or "" for a last line without one; for a run
                          // of empty lines, the line ends of the whole run
    };
    enum class Kind
    {
        Other,
        Header,
        Key
    };
    static Kind Classify(std::string_view text, std::string* name, std::string* value);
    // Indices [first, last) of the lines below each header of `section` (header excluded).
    std::vector<std::pair<std::size_t, std::size_t>> Bodies(std::string_view section) const;
    void Insert(std::size_t at, std::string text);
    // Removes every line whose flag is set, keeping the order of the rest.
    void RemoveMarked(const std::vector<bool>& doomed);

    std::string bom_; // a UTF-8 byte-order mark that began the file, else empty
    std::vector<Line> lines_;
};

} // namespace ferret
