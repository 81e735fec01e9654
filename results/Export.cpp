#include "results/Export.h"

namespace ferret {
namespace {

constexpr std::string_view kSeparator = "://";

// What a link shows of a URL text: the part after a further "://" inside it, if any.
std::string_view LinkText(std::string_view text)
{
    const std::size_t at = text.find(kSeparator);
    if (at == std::string_view::npos) return text;
    return text.substr(at + kSeparator.size(), 9999);
}

// The export cannot be made at `file`; a link that may not be followed says why.
[[noreturn]] void CannotCreate(const std::string& file, FileAccess& fs)
{
    const std::string reason = RefusedLinkReason(file, fs);
    throw Error("Cannot create file " + file + (reason.empty() ? "" : ": " + reason));
}

} // namespace

std::string TextExport(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths) text.append(path).append("\r\n");
    return text;
}

std::string EscapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool WriteHtmlExport(const std::vector<std::string>& paths, const UrlsOf& urls,
                     const std::function<bool(std::string_view)>& write)
{
    if (!write("<html><head><meta charset=\"utf-8\"></head><body>\r\n")) return false;
    for (const std::string& path : paths) {
        if (!write("<p>" + EscapeHtml(path) + "</p><ul>\r\n")) return false;
        for (const std::string& url : urls(path)) {
            const std::string text = EscapeHtml(LinkText(url));
            if (!write("<li><a href=\"http://" + text + "\" target=\"_blank\">" + text +
                       "</a></li>\r\n"))
                return false;
        }
        if (!write("</ul>\r\n")) return false;
    }
    return write("</body></html>\r\n");
}

void SaveTextExport(const std::string& file, const std::vector<std::string>& paths, FileAccess& fs)
{
    OutputFile out(fs);
    if (!out.Create(file)) CannotCreate(file, fs);
    // Built whole and written in one piece.
    if (!out.Write(TextExport(paths)) || !out.Commit()) throw Error("Stream write error");
}

void SaveHtmlExport(const std::string& file, const std::vector<std::string>& paths,
                    const UrlsOf& urls, FileAccess& fs)
{
    OutputFile out(fs);
    if (!out.Create(file)) CannotCreate(file, fs);
    if (!WriteHtmlExport(paths, urls,
                         [&out](std::string_view piece) { return out.Write(piece); }) ||
        !out.Commit())
        throw Error("Stream write error");
}

} // namespace ferret
