// The addresses made of a listed URL text and the scheme found before it in the file: the one
// to open or copy, and the one an exported page links.
#pragma once

#include "scan/UrlScan.h"

#include <string>
#include <string_view>

namespace ferret {

// Whether `scheme` is http, https or ftp, in any letter case.
bool IsWebScheme(std::string_view scheme);

// The address to open or link for a listed text: the scheme found (lower-cased when it is a
// web scheme, as written otherwise) + "://" + text; "http://" + text when no scheme was found.
std::string AddressOf(const SchemedUrl& url);

// The address the HTML page links: AddressOf when the scheme is a web scheme, "http://" + text
// otherwise.
std::string LinkAddressOf(const SchemedUrl& url);

} // namespace ferret
