// The two saved forms of a results list, written the same way by the window and by
// ferret-scan: plain text, one path per line; and an HTML page with, for each file, its path
// and links to the URL texts found in it now. Bytes are written as they are held: no
// byte-order mark, every line ended by CR LF. The page declares UTF-8, the encoding of file
// names on Linux, so that a browser shows them as the file manager does.
#pragma once

#include "base/FileAccess.h"
#include "scan/UrlScan.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// The URL texts of one listed file with their schemes, in the lister's order (see
// FileReader::ListWithSchemes).
using UrlsOf = std::function<std::vector<SchemedUrl>(const std::string& path)>;

// The text form: each path followed by CR LF; nothing for an empty list.
std::string TextExport(const std::vector<std::string>& paths);

// `text` with & < > " and ' written as character references, every other byte as it is, so
// that a file name holding markup shows as text and never runs as a script.
std::string EscapeHtml(std::string_view text);

// Writes the HTML form through `write`, piece by piece: the line
// "<html><head><meta charset="utf-8"></head><body>", then for each path a paragraph
// "<p>path</p><ul>", a line "<li><a href="A" target="_blank">T</a></li>" for each URL
// text T of urls(path), and "</ul>"; then "</body></html>". A text holding "://" is cut after
// its first "://", and its scheme is then the one written before that "://" in the text. A is
// LinkAddressOf (see Scheme.h): the scheme when it is http, https or ftp, else http, before
// "://" and T. Paths, addresses and texts are escaped. Returns false as soon as a write fails.
bool WriteHtmlExport(const std::vector<std::string>& paths, const UrlsOf& urls,
                     const std::function<bool(std::string_view)>& write);

// Save the text or HTML form to the file at `file`, which is replaced only once the whole form
// is written (see OutputFile). Throw Error("Cannot create file <file>") when it cannot be
// created, before anything is written (": <reason>" added for a link that RefusedLinkReason
// refuses), and Error("Stream write error") when a write (or the final replace) fails; an
// existing file is then left as it was, and no temporary file stays.
void SaveTextExport(const std::string& file, const std::vector<std::string>& paths,
                    FileAccess& fs = RealFs());
void SaveHtmlExport(const std::string& file, const std::vector<std::string>& paths,
                    const UrlsOf& urls, FileAccess& fs = RealFs());
// The same, asking `keepWriting` before each piece is written: when it answers false the export
// ends there without a word, the old file is left as it was and no temporary file stays, and
// the answer is false (true when the page was written whole).
bool SaveHtmlExport(const std::string& file, const std::vector<std::string>& paths,
                    const UrlsOf& urls, const std::function<bool()>& keepWriting,
                    FileAccess& fs = RealFs());

} // namespace ferret
