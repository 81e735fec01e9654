#include "forms/WindowMemory.h"

#include "base/Ascii.h"

#include <charconv>
#include <vector>

namespace ferret {
namespace {

constexpr std::string_view kSection = "Window";
// Far beyond any screen, but small enough that sums of them never overflow.
constexpr int kFar = 1 << 20;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Blanks around a value are not read back, and neither are quotes that enclose it whole, so a
// text that begins or ends with either is written inside quotes, which reading takes off.
std::string Quoted(const std::string& text)
{
    if (text.empty()) return text;
    const auto edge = [](char c) { return IsBlank(c) || c == '"'; };
    return edge(text.front()) || edge(text.back()) ? '"' + text + '"' : text;
}

std::string Unquoted(const std::string& value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// A whole decimal number within [low, high], else nothing.
std::optional<int> Number(const std::string& value, int low, int high)
{
    int n = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, n);
    if (value.empty() || error != std::errc() || stop != end || n < low || n > high) return {};
    return n;
}

} // namespace

WindowMemory WindowMemory::Read(const SettingsFile& settings)
{
    WindowMemory m;
    std::optional<int> left, top, width, height;
    for (const auto& [key, value] : settings.Pairs(kSection)) {
        const auto is = [&key = key](std::string_view name) { return EqualNoCaseAscii(key, name); };
        if (is("Drive"))
            m.drive = Unquoted(value);
        else if (is("Substring"))
            m.substring = Unquoted(value);
        else if (is("Left"))
            left = Number(value, -kFar, kFar);
        else if (is("Top"))
            top = Number(value, -kFar, kFar);
        else if (is("Width"))
            width = Number(value, 1, kFar);
        else if (is("Height"))
            height = Number(value, 1, kFar);
        else if (is("Maximized"))
            m.maximized = value == "1";
        else if (is("ListWidth"))
            m.listWidth = Number(value, 1, kFar);
    }
    // An empty drive field would scan nothing; the window keeps its own then.
    if (m.drive && m.drive->empty()) m.drive.reset();
    if (left && top) m.place = QPoint(*left, *top);
    if (width && height) m.size = QSize(*width, *height);
    return m;
}

bool WindowMemory::Write(const SettingsFile& settings) const
{
    std::vector<ProfileFile::Pair> pairs;
    const auto text = [&pairs](const char* key, const std::optional<std::string>& value) {
        if (value && ProfileFile::FitsOneLine(*value)) pairs.emplace_back(key, Quoted(*value));
    };
    text("Drive", drive);
    text("Substring", substring);
    if (place) {
        pairs.emplace_back("Left", std::to_string(place->x()));
        pairs.emplace_back("Top", std::to_string(place->y()));
    }
    if (size) {
        pairs.emplace_back("Width", std::to_string(size->width()));
        pairs.emplace_back("Height", std::to_string(size->height()));
        pairs.emplace_back("Maximized", maximized ? "1" : "0");
    }
    if (listWidth) pairs.emplace_back("ListWidth", std::to_string(*listWidth));
    return settings.Keep(kSection, pairs);
}

} // namespace ferret
