#include "base/ProfileFile.h"

#include "base/Ascii.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ferret {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

ProfileFile ProfileFile::Parse(std::string_view bytes)
{
    ProfileFile f;
    // A UTF-8 byte-order mark is no part of the first line; it is written back as it was.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom) {
        f.bom_ = std::string(kBom);
        bytes.remove_prefix(kBom.size());
    }
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        Line line{std::string(bytes.substr(pos, end - pos)), {}};
        if (end < bytes.size()) {
            const std::size_t endLength =
                bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
            line.end = std::string(bytes.substr(end, endLength));
            end += endLength;
        }
        // A run of empty lines is kept as one line whose end holds all their line ends: it
        // reads, writes and moves as the run would, and a file of millions of line feeds costs
        // one entry instead of millions.
        if (line.text.empty() && !f.lines_.empty() && f.lines_.back().text.empty() &&
            !f.lines_.back().end.empty())
            f.lines_.back().end += line.end;
        else
            f.lines_.push_back(std::move(line));
        pos = end;
    }
    return f;
}

std::string ProfileFile::Serialize() const
{
    std::string out = bom_;
    for (const Line& l : lines_) {
        out += l.text;
        out += l.end;
    }
    return out;
}

// A header's name runs from its "[" to the last "]" of the line, so names holding brackets
// read back as they were written.
ProfileFile::Kind ProfileFile::Classify(std::string_view text, std::string* name,
                                        std::string* value)
{
    const std::string_view t = Trim(text);
    if (t.empty() || t.front() == ';') return Kind::Other;
    if (t.front() == '[') {
        const std::size_t close = t.rfind(']');
        if (close == 0 || close == std::string_view::npos) return Kind::Other;
        if (name) *name = std::string(t.substr(1, close - 1));
        return Kind::Header;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return Kind::Other;
    const std::string_view key = Trim(t.substr(0, eq));
    if (key.empty()) return Kind::Other;
    if (name) *name = std::string(key);
    if (value) *value = std::string(Trim(t.substr(eq + 1)));
    return Kind::Key;
}

std::vector<std::string> ProfileFile::Sections() const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    std::string name;
    for (const Line& l : lines_) {
        if (Classify(l.text, &name, nullptr) != Kind::Header) continue;
        if (seen.insert(LowerAscii(name)).second) names.push_back(name);
    }
    return names;
}

std::vector<std::pair<std::size_t, std::size_t>> ProfileFile::Bodies(std::string_view section) const
{
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    std::string name;
    bool inside = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (Classify(lines_[i].text, &name, nullptr) != Kind::Header) continue;
        if (inside) bodies.back().second = i;
        inside = EqualNoCaseAscii(name, section);
        if (inside) bodies.emplace_back(i + 1, lines_.size());
    }
    return bodies;
}

std::vector<ProfileFile::Pair> ProfileFile::Pairs(std::string_view section) const
{
    std::vector<Pair> pairs;
    std::unordered_set<std::string> seen;
    std::string key, value;
    for (const auto& [first, last] : Bodies(section)) {
        for (std::size_t i = first; i < last; ++i) {
            if (Classify(lines_[i].text, &key, &value) != Kind::Key) continue;
            if (seen.insert(LowerAscii(key)).second) pairs.emplace_back(key, value);
        }
    }
    return pairs;
}

bool ProfileFile::HasKeys(std::string_view section) const
{
    for (const auto& [first, last] : Bodies(section))
        for (std::size_t i = first; i < last; ++i)
            if (Classify(lines_[i].text, nullptr, nullptr) == Kind::Key) return true;
    return false;
}

bool ProfileFile::Tidy() const
{
    std::unordered_set<std::string> sections;
    std::unordered_set<std::string> keys; // of the section being read
    bool inSection = false;
    std::string name;
    for (const Line& l : lines_) {
        switch (Classify(l.text, &name, nullptr)) {
        case Kind::Header:
            if (!sections.insert(LowerAscii(name)).second) return false;
            keys.clear();
            inSection = true;
            break;
        case Kind::Key:
            if (!inSection || !keys.insert(LowerAscii(name)).second) return false;
            break;
        case Kind::Other: {
            const std::string_view t = Trim(l.text);
            if (!t.empty() && t.front() != ';') return false; // junk
            break;
        }
        }
    }
    return true;
}

void ProfileFile::Insert(std::size_t at, std::string text)
{
    // The line before a new one must be ended first.
    if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = "\r\n";
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), "\r\n"});
}

bool ProfileFile::FitsOneLine(std::string_view text)
{
    return text.find_first_of("\r\n") == std::string_view::npos;
}

bool ProfileFile::CanWriteKey(std::string_view key)
{
    const std::string_view t = Trim(key);
    return FitsOneLine(key) && (t.empty() || (t.front() != '[' && t.front() != ';'));
}

bool ProfileFile::Write(std::string_view section, std::string_view key, std::string_view value)
{
    if (!FitsOneLine(section) || !CanWriteKey(key) || !FitsOneLine(value)) return false;
    // Blanks around a key or value would not be read back, so they are not written.
    key = Trim(key);
    value = Trim(value);
    const auto bodies = Bodies(section);
    std::string k;
    for (const auto& [first, last] : bodies) {
        for (std::size_t i = first; i < last; ++i) {
            if (Classify(lines_[i].text, &k, nullptr) == Kind::Key && EqualNoCaseAscii(k, key)) {
                lines_[i].text = k + "=" + std::string(value);
                return true;
            }
        }
    }
    const std::string line = std::string(key) + "=" + std::string(value);
    if (bodies.empty()) {
        Insert(lines_.size(), std::string("[").append(section).append("]"));
        Insert(lines_.size(), line);
        return true;
    }
    // After the last line of the first section that is not blank, so that blank lines before
    // the next header stay where they are.
    auto [first, last] = bodies.front();
    while (last > first && Trim(lines_[last - 1].text).empty()) --last;
    Insert(last, line);
    return true;
}

// Removing lines one by one would move the rest of the file each time: a file of many sections
// of one name made that quadratic. The doomed lines are marked, then the rest moved up once.
void ProfileFile::RemoveMarked(const std::vector<bool>& doomed)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!doomed[i]) {
            if (kept != i) lines_[kept] = std::move(lines_[i]);
            ++kept;
        }
    lines_.resize(kept);
}

bool ProfileFile::WriteMany(std::string_view section, const std::vector<Pair>& pairs)
{
    if (!FitsOneLine(section)) return false;
    for (const auto& [key, value] : pairs)
        if (!CanWriteKey(key) || !FitsOneLine(value)) return false;
    const auto bodies = Bodies(section);
    // The line of each key already in the section, the first of equal keys.
    std::unordered_map<std::string, std::size_t> lineOf;
    std::string k;
    for (const auto& [first, last] : bodies)
        for (std::size_t i = first; i < last; ++i)
            if (Classify(lines_[i].text, &k, nullptr) == Kind::Key)
                lineOf.emplace(LowerAscii(k), i);
    std::vector<Line> added;
    std::unordered_map<std::string, std::size_t> addedAt; // a key added here: its new line
    for (const auto& [rawKey, rawValue] : pairs) {
        // Blanks around a key or value would not be read back, so they are not written.
        const std::string_view key = Trim(rawKey), value = Trim(rawValue);
        const std::string lowered = LowerAscii(key);
        if (const auto it = lineOf.find(lowered); it != lineOf.end()) {
            Classify(lines_[it->second].text, &k, nullptr);
            lines_[it->second].text = k + "=" + std::string(value);
        } else if (const auto again = addedAt.find(lowered); again != addedAt.end()) {
            Line& line = added[again->second];
            line.text = line.text.substr(0, line.text.find('=') + 1) + std::string(value);
        } else {
            addedAt.emplace(lowered, added.size());
            added.push_back({std::string(key) + "=" + std::string(value), "\r\n"});
        }
    }
    if (added.empty()) return true;
    std::size_t at = lines_.size();
    if (bodies.empty()) {
        added.insert(added.begin(), Line{"[" + std::string(section) + "]", "\r\n"});
    } else {
        auto [first, last] = bodies.front();
        while (last > first && Trim(lines_[last - 1].text).empty()) --last;
        at = last;
    }
    if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = "\r\n";
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return true;
}

void ProfileFile::DeleteKey(std::string_view section, std::string_view key)
{
    std::vector<bool> doomed(lines_.size(), false);
    bool any = false;
    std::string k;
    for (const auto& [first, last] : Bodies(section))
        for (std::size_t i = first; i < last; ++i)
            if (Classify(lines_[i].text, &k, nullptr) == Kind::Key && EqualNoCaseAscii(k, key))
                any = doomed[i] = true;
    if (any) RemoveMarked(doomed);
}

void ProfileFile::EraseSection(std::string_view section)
{
    const auto bodies = Bodies(section);
    if (bodies.empty()) return;
    std::vector<bool> doomed(lines_.size(), false);
    for (const auto& [first, last] : bodies)
        std::fill(doomed.begin() + static_cast<std::ptrdiff_t>(first - 1),
                  doomed.begin() + static_cast<std::ptrdiff_t>(last), true);
    RemoveMarked(doomed);
}

} // namespace ferret
