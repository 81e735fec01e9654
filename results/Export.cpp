#include "results/Export.h"

#include "scan/Scheme.h"

namespace ferret {
namespace {

constexpr std::string_view kSeparator = "://";

// What a link shows of a URL text: the part after a further "://" inside it, if any, with the
// scheme written before that "://" (the address that part names); else the text as listed.
SchemedUrl LinkedUrl(const SchemedUrl& url)
{
    const std::size_t at = url.text.find(kSeparator);
    if (at == std::string::npos) return url;
    const auto* text = reinterpret_cast<const unsigned char*>(url.text.data());
    return {url.text.substr(at + kSeparator.size(), 9999),
            std::string(SchemeBefore(text + at, text))};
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
        for (const SchemedUrl& url : urls(path)) {
            const SchemedUrl linked = LinkedUrl(url);
            if (!write("<li><a href=\"" + EscapeHtml(LinkAddressOf(linked)) +
                       "\" target=\"_blank\">" + EscapeHtml(linked.text) + "</a></li>\r\n"))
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
    SaveHtmlExport(
        file, paths, urls, [] { return true; }, fs);
}

bool SaveHtmlExport(const std::string& file, const std::vector<std::string>& paths,
                    const UrlsOf& urls, const std::function<bool()>& keepWriting, FileAccess& fs)
{
    OutputFile out(fs);
    if (!out.Create(file)) CannotCreate(file, fs);
    bool ended = false;
    // Asked before every piece, so also right after each file's texts were read: a read that
    // was ended gave only part of them, and none of it is written.
    const bool written = WriteHtmlExport(paths, urls, [&](std::string_view piece) {
        if (!keepWriting()) {
            ended = true;
            return false;
        }
        return out.Write(piece);
    });
    if (ended) return false; // `out` removes its temporary file; the old file stays
    if (!written || !out.Commit()) throw Error("Stream write error");
    return true;
}

} // namespace ferret
