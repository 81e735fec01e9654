/*
 * Builds the open-or-copy address and the link address of a listed URL text from the scheme found
 * before it.
 */
#include "scan/Scheme.h"

#include "base/Ascii.h"

namespace ferret {

bool IsWebScheme(std::string_view scheme)
{
    const std::string lower = LowerAscii(scheme);
    return lower == "http" || lower == "https" || lower == "ftp";
}

std::string AddressOf(const SchemedUrl& url)
{
    if (url.scheme.empty()) return "http://" + url.text;
    const std::string scheme = IsWebScheme(url.scheme) ? LowerAscii(url.scheme) : url.scheme;
    return scheme + "://" + url.text;
}

std::string LinkAddressOf(const SchemedUrl& url)
{
    // A non-web scheme such as "mailto" is linked as http, so AddressOf is reached here only for
    // http, https or ftp.
    if (!IsWebScheme(url.scheme)) return "http://" + url.text;
    return AddressOf(url);
}

} // namespace ferret
