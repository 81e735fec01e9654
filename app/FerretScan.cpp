// ferret-scan: the headless scanner.
#include "scan/FileAccess.h"
#include "scan/UrlScan.h"

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "usage: ferret-scan --urls FILE [--substring S]\n"
    "\n"
    "  --urls FILE      print the URL texts found in FILE, one per line, sorted without regard\n"
    "                   to letter case and without repeats; a URL text is what follows \"://\"\n"
    "                   up to the first character that cannot belong to an address\n"
    "  --substring S    list only the URL texts that contain S (exact, case-sensitive)\n"
    "  --help           show this text\n";

int Usage(const char* problem)
{
    if (problem) std::fprintf(stderr, "ferret-scan: %s\n\n", problem);
    std::fputs(kUsage, problem ? stderr : stdout);
    return problem ? 2 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string urlsFile, substring;
    bool haveUrls = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(nullptr);
        if ((arg == "--urls" || arg == "--substring") && i + 1 >= argc)
            return Usage((arg + " needs a value").c_str());
        if (arg == "--urls") {
            urlsFile = argv[++i];
            haveUrls = true;
        } else if (arg == "--substring") {
            substring = argv[++i];
        } else {
            return Usage(("unknown argument: " + arg).c_str());
        }
    }
    if (!haveUrls) return Usage("nothing to do");

    ferret::ScannedFile probe;
    if (probe.open(urlsFile) == ferret::ScannedFile::Failed) {
        std::fprintf(stderr, "ferret-scan: cannot open %s: %s\n", urlsFile.c_str(),
                     std::strerror(errno));
        return 1;
    }
    for (const std::string& url : ferret::ListFileUrls(urlsFile, substring)) {
        std::fwrite(url.data(), 1, url.size(), stdout);
        std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
