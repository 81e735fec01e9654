// ferret-scan: the walk of the main window without a window.
#include "base/AppPaths.h"
#include "base/ControlBytes.h"
#include "base/FileAccess.h"
#include "base/ProfileFile.h"
#include "groups/AcceptRule.h"
#include "groups/GroupStore.h"
#include "scan/DeepScan.h"
#include "scan/Drives.h"
#include "scan/Export.h"
#include "scan/Scan.h"
#include "scan/UrlScan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: ferret-scan [-0] [--deep] [--substring S] [--group NAME] [--templates FILE]\n"
    "                   [--text OUT] [--html OUT] [--jobs N] ROOT\n"
    "       ferret-scan [-0] [--deep] --urls FILE [--substring S]\n"
    "       ferret-scan --paths\n"
    "\n"
    "Walks ROOT as Ferret's Start button does and prints, one per line, the full path of every\n"
    "file that the group accepts and that holds a URL containing S, or that cannot be read.\n"
    "\n"
    "  ROOT             a drive such as C: (C: is /, D: onwards the other mounted filesystems)\n"
    "                   or a folder\n"
    "  --substring S    only URLs that contain S count (exact, case-sensitive)\n"
    "  --group NAME     the file group that decides which files are read (default: what the\n"
    "                   options dialog shows first: the first group of the templates file, or\n"
    "                   every file when it holds no group)\n"
    "  --templates FILE the file groups (default: Templates.dat beside this program, or for an\n"
    "                   installed one $XDG_CONFIG_HOME/ferret/Templates.dat, by default\n"
    "                   ~/.config/ferret/; created with the group \"All Files\" when missing)\n"
    "  --urls FILE      instead of walking, print the URL texts found in FILE, one per line,\n"
    "                   sorted without regard to letter case and without repeats; a URL text is\n"
    "                   what follows \"://\" up to the first character that cannot be in an "
    "address\n"
    "  --text OUT       also save the list as the window's text export does: each path\n"
    "                   followed by CR LF\n"
    "  --html OUT       also save the list as the window's HTML export does: for each file its\n"
    "                   path and links to the URL texts that contain S, read again\n"
    "  --deep           also search what a file holds: gzip, bzip2, xz and zstd streams, the\n"
    "                   members of zip-based files (docx, odt, epub, jar, ...) and tar archives,\n"
    "                   and the Flate streams of PDF files, nested up to three levels, told by\n"
    "                   their first bytes, not their names; and URLs written as UTF-16 text\n"
    "                   (either byte order). A file is listed once, by its own path, when it or\n"
    "                   anything in it holds a matching URL; content that cannot be\n"
    "                   decompressed is passed over. At most 64 MiB are decompressed from one\n"
    "                   member or PDF stream and 256 MiB for one file, from at most 10000\n"
    "                   members\n"
    "                   Also lzip, .Z, lz4, cpio. Decoder memory: 64 MiB a file, 256 MiB in all\n"
    "  --jobs N         read and search files on N threads (default: the number of cores); the\n"
    "                   output is the same, in the same order, whatever N\n"
    "  -0, --null       end each path or URL text with a NUL byte instead of a line feed\n"
    "  --paths          print where the default templates file, Dictionary.dat and Ferret.chm\n"
    "                   are, one full path a line in that order, and exit (a data file that is\n"
    "                   nowhere is named where it is looked for first)\n"
    "  --help           show this text\n"
    "\n"
    "On a terminal, control bytes in what is printed are shown escaped (\\n, \\t, \\x1b, ...,\n"
    "and \\\\ for a backslash); to a pipe or a file they are written as they are. Messages on\n"
    "stderr always show them escaped. Unreadable files are also reported there as\n"
    "\"cannot read: PATH\".\n"
    "\n"
    "Exit status: 0 when done; 1 when the file of --urls cannot be read, the output or a file\n"
    "of --text or --html cannot be written, or a folder could not be listed for want of file\n"
    "descriptors (each reported as \"cannot list: PATH\"); 2 on bad usage, a templates file that "
    "cannot be used "
    "(a folder, a FIFO or other\n"
    "file that is not a regular one, unreadable, or missing and cannot be created), a ROOT that\n"
    "cannot be walked (empty, missing, not a folder, unreadable, or a drive letter with no\n"
    "filesystem behind it), or a folder given to --urls.\n";

int Usage(const std::string& problem)
{
    if (!problem.empty()) std::fprintf(stderr, "ferret-scan: %s\n\n", problem.c_str());
    std::fputs(kUsage, problem.empty() ? stdout : stderr);
    return problem.empty() ? 0 : 2;
}

// How results reach stdout: the byte that ends each, and whether control bytes are escaped.
struct OutputStyle
{
    char end = '\n';
    bool escape = false;
};

void PrintItem(std::string_view text, const OutputStyle& style)
{
    if (style.escape) {
        const std::string shown = ferret::EscapeControlBytes(text);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fputc(style.end, stdout);
}

// "ferret-scan: PATH: reason" on stderr; returns the exit status 2.
int Refuse(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "ferret-scan: %s: %s\n", ferret::EscapeControlBytes(path).c_str(),
                 reason.c_str());
    return 2;
}

// Why the templates file cannot be used, or "" when it can. A missing file is fine here: it is
// created with the default group. Nothing is opened in a way that could wait on a FIFO.
std::string TemplatesProblem(const std::string& path)
{
    struct stat st;
    if (ferret::RealFs().stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::strerror(errno);
    if (S_ISFIFO(st.st_mode)) return "is a FIFO";
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    std::string bytes;
    if (!ferret::ReadWholeFile(path, &bytes)) return std::strerror(errno);
    return {};
}

// Why the walk cannot start at `folder`, or "" when it can.
std::string FolderProblem(const std::string& folder)
{
    // Opened as the walk opens it, so that a path of any length is judged as the walk sees it.
    const int fd = ferret::OpenPath(folder, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat st;
    const bool statted = ferret::RealFs().fstat(fd, &st) == 0;
    const int saved = errno;
    ferret::RealFs().close(fd);
    if (!statted) return std::strerror(saved);
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    const int dirFd = ferret::OpenPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dirFd < 0) return std::strerror(errno);
    ferret::RealFs().close(dirFd);
    return {};
}

// Prints results to stdout and, on a terminal, a one-line progress display to stderr.
class PrintingSink : public ferret::ScanSink
{
public:
    explicit PrintingSink(OutputStyle style) : style_(style), progress_(::isatty(2) == 1) {}
    // The files listed so far, in order, for the exports.
    const std::vector<std::string>& Listed() const { return listed_; }
    ~PrintingSink() override
    {
        if (progress_) std::fputs("\r\033[K", stderr);
    }

    bool Running() override { return true; }
    void FileVisited(const std::string&, std::int64_t totalBytes) override
    {
        ++files_;
        bytes_ = totalBytes;
        if (progress_ && (files_ & 255) == 0) ShowProgress();
    }
    void FileListed(const std::string& path, bool unreadable) override
    {
        listed_.push_back(path);
        PrintItem(path, style_);
        if (unreadable)
            std::fprintf(stderr, "%scannot read: %s\n", progress_ ? "\r\033[K" : "",
                         ferret::EscapeControlBytes(path).c_str());
    }
    void FolderSkipped(const std::string& prefix, int error) override
    {
        skipped_ = true;
        std::fprintf(stderr, "%scannot list: %s: %s\n", progress_ ? "\r\033[K" : "",
                     ferret::EscapeControlBytes(prefix).c_str(), std::strerror(error));
    }
    // Whether a folder was left unwalked for want of descriptors.
    bool Skipped() const { return skipped_; }
    void DirectoryEntered(const std::string& prefix) override
    {
        folder_ = prefix;
        if (progress_) ShowProgress();
    }

private:
    void ShowProgress()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - shown_ < std::chrono::milliseconds(100)) return;
        shown_ = now;
        std::fprintf(stderr, "\r\033[K%llu files, %.1f MB, %.60s",
                     static_cast<unsigned long long>(files_), static_cast<double>(bytes_) / 1e6,
                     ferret::EscapeControlBytes(folder_).c_str());
        std::fflush(stderr);
    }

    OutputStyle style_;
    std::vector<std::string> listed_;
    bool skipped_ = false;
    bool progress_;
    std::uint64_t files_ = 0;
    std::int64_t bytes_ = 0;
    std::string folder_;
    std::chrono::steady_clock::time_point shown_{};
};

int ListUrls(const std::string& file, const std::string& substring, bool deep,
             const OutputStyle& style)
{
    struct stat st;
    if (ferret::RealFs().stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Refuse(file, "is a folder");
    ferret::ScannedFile probe;
    if (probe.open(file) == ferret::ScannedFile::Failed) {
        std::fprintf(stderr, "ferret-scan: cannot open %s: %s\n",
                     ferret::EscapeControlBytes(file).c_str(), std::strerror(errno));
        return 1;
    }
    if (deep) {
        for (const std::string& url : ferret::ListFileUrlsDeep(file, substring))
            PrintItem(url, style);
    } else {
        // Each text is printed straight from where the lister holds it.
        ferret::ListFileUrls(file, substring, [&](std::string_view url) { PrintItem(url, style); });
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// --paths: the files this program uses when no option names them.
int PrintPaths()
{
    std::printf("%s\n%s\n%s\n", ferret::GroupStorePath().c_str(),
                ferret::DataFilePath("Dictionary.dat").c_str(),
                ferret::DataFilePath("Ferret.chm").c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string substring, group, urlsFile, root;
    std::optional<std::string> templatesOption;
    std::optional<std::string> textOut, htmlOut;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool haveGroup = false, haveUrls = false, haveRoot = false, deep = false;
    OutputStyle style;
    style.escape = ::isatty(1) == 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage("");
        const bool takesValue = arg == "--urls" || arg == "--substring" || arg == "--group" ||
                                arg == "--templates" || arg == "--text" || arg == "--html" ||
                                arg == "--jobs";
        if (takesValue && i + 1 >= argc) return Usage(arg + " needs a value");
        if (arg == "--urls") {
            urlsFile = argv[++i];
            haveUrls = true;
        } else if (arg == "--substring") {
            substring = argv[++i];
        } else if (arg == "--group") {
            group = argv[++i];
            haveGroup = true;
        } else if (arg == "--templates") {
            templatesOption = argv[++i];
        } else if (arg == "--jobs") {
            const std::string value = argv[++i];
            unsigned n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > 256)
                return Usage("--jobs needs a number from 1 to 256");
            jobs = n;
        } else if (arg == "--text") {
            textOut = argv[++i];
        } else if (arg == "--html") {
            htmlOut = argv[++i];
        } else if (arg == "--paths") {
            return PrintPaths();
        } else if (arg == "--deep") {
            deep = true;
        } else if (arg == "-0" || arg == "--null") {
            style.end = '\0';
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            return Usage("unknown option: " + ferret::EscapeControlBytes(arg));
        } else {
            if (arg == "--") {
                if (++i >= argc) break;
            }
            if (haveRoot) return Usage("only one ROOT");
            root = argv[i];
            haveRoot = true;
        }
    }
    if (haveUrls)
        return haveRoot ? Usage("--urls takes no ROOT")
                        : ListUrls(urlsFile, substring, deep, style);
    if (!haveRoot) return Usage("no ROOT given");
    const std::string templates = templatesOption ? *templatesOption : ferret::GroupStorePath();

    if (root.empty()) {
        std::fputs("ferret-scan: empty ROOT\n", stderr);
        return 2;
    }
    const std::optional<std::string> folder = ferret::DriveRoot(root);
    if (!folder) {
        std::fprintf(stderr, "ferret-scan: %s no filesystem behind this drive letter\n",
                     ferret::EscapeControlBytes(root).c_str());
        return 2;
    }
    if (const std::string problem = FolderProblem(*folder); !problem.empty())
        return Refuse(*folder, problem);
    if (const std::string problem = TemplatesProblem(templates); !problem.empty())
        return Refuse(templates, problem);

    ferret::GroupStore store(templates);
    ferret::AcceptRule rule;
    try {
        if (!haveGroup) {
            // What the options dialog would accept when it opens.
            rule = ferret::StartupAcceptRule(store);
        } else {
            store.EnsureStore();
            const std::vector<std::string> groups = store.ListGroups();
            bool known = false;
            for (const std::string& g : groups) known = known || ferret::EqualNoCaseAscii(g, group);
            if (!known) {
                std::string list;
                for (const std::string& g : groups) list += "\n  " + ferret::EscapeControlBytes(g);
                std::fprintf(stderr, "ferret-scan: no group \"%s\" in %s; the groups are:%s\n",
                             ferret::EscapeControlBytes(group).c_str(),
                             ferret::EscapeControlBytes(templates).c_str(),
                             list.empty() ? " (none)" : list.c_str());
                return 2;
            }
            rule = ferret::AcceptRule(store.ReadGroup(group));
        }
    } catch (const ferret::Error& e) {
        std::fprintf(stderr, "ferret-scan: %s\n", ferret::EscapeControlBytes(e.what()).c_str());
        return 2;
    }

    PrintingSink sink(style);
    ferret::ScanTreeParallel(
        *folder, rule, [&substring] { return substring; }, sink, jobs, ferret::RealFs(), deep);
    // A failed write may leave nothing to flush: the stream's error flag tells.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
    try {
        if (textOut) ferret::SaveTextExport(*textOut, sink.Listed());
        if (htmlOut)
            ferret::SaveHtmlExport(*htmlOut, sink.Listed(),
                                   [&substring, deep](const std::string& path) {
                                       return deep ? ferret::ListFileUrlsDeep(path, substring)
                                                   : ferret::ListFileUrls(path, substring);
                                   });
    } catch (const ferret::Error& e) {
        std::fprintf(stderr, "ferret-scan: %s\n", ferret::EscapeControlBytes(e.what()).c_str());
        return 1;
    }
    return sink.Skipped() ? 1 : 0;
}
