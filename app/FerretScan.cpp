// ferret-scan: the walk of the main window without a window.
#include "base/AppPaths.h"
#include "base/ControlBytes.h"
#include "base/FileAccess.h"
#include "base/ProfileFile.h"
#include "groups/AcceptRule.h"
#include "groups/GroupStore.h"
#include "groups/StartupGroup.h"
#include "results/Csv.h"
#include "results/Export.h"
#include "results/Hosts.h"
#include "results/JsonLines.h"
#include "scan/Drives.h"
#include "scan/FileReader.h"
#include "scan/Scan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <getopt.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const char kUsage[] =
    "usage: ferret-scan [-0] [--deep] [--hidden] [--substring S] [--group NAME]\n"
    "                   [--templates FILE] [--text OUT] [--html OUT] [--json | --csv]\n"
    "                   [--jobs N] ROOT\n"
    "       ferret-scan --hosts [--by-domain] [--json | --csv] [--deep] [--hidden]\n"
    "                   [--substring S] [--group NAME] [--templates FILE] [--jobs N] ROOT\n"
    "       ferret-scan [-0] [--deep] --urls FILE [--substring S]\n"
    "       ferret-scan --paths | --help | --version\n"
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
    "  --templates FILE the file groups (default: Templates.dat, found as under Files below;\n"
    "                   created with the group \"All Files\" when missing)\n"
    "  --urls FILE      instead of walking, print the URL texts found in FILE, one per line,\n"
    "                   sorted without regard to letter case and without repeats; a URL text is\n"
    "                   what follows \"://\" up to the first character that cannot be in an "
    "address\n"
    "  --text OUT       also save the list as the window's text export does: each path\n"
    "                   followed by CR LF\n"
    "  --html OUT       also save the list as the window's HTML export does: for each file its\n"
    "                   path and links to the URL texts that contain S, read again\n"
    "  --hosts          instead of the files, print a table of the hosts their URL texts name,\n"
    "                   one line per host after the header \"host urls files occurrences\",\n"
    "                   tab-separated: the distinct URL texts with that host, the files that\n"
    "                   hold them and the times they occur, most files first, then most\n"
    "                   occurrences. The host is what follows \"://\" up to \"/\", \"?\" or "
    "\"#\",\n"
    "                   less user info (up to \"@\") and port, letters A-Z lowered; texts with no\n"
    "                   host are left out. The files read are those the plain output lists.\n"
    "                   With --json one {\"type\":\"host\",\"data\":{...}} line per host, with\n"
    "                   --csv the same columns as CSV\n"
    "  --by-domain      with --hosts, count by registrable domain (by the Public Suffix List:\n"
    "                   www.example.co.uk and cdn.example.co.uk count as example.co.uk)\n"
    "  --json           instead of paths, print JSON Lines: for each listed file a \"begin\"\n"
    "                   record, a \"url\" record for every URL text in it that contains S (its\n"
    "                   scheme, byte offset and line; with --deep the containers that held it\n"
    "                   and \"encoding\" for UTF-16), and an \"end\" record (with \"error\" for a\n"
    "                   file that cannot be read); then one \"summary\" record (files visited,\n"
    "                   accepted and listed, unreadable files, the bytes read from the\n"
    "                   accepted files themselves, seconds elapsed). A path or text that is not "
    "UTF-8 is written as\n"
    "                   {\"bytes\": BASE64}, else as {\"text\": ...}\n"
    "  --csv            instead of paths, print CSV (RFC 4180): the header\n"
    "                   path,scheme,url,offset,line,containers and a row for every URL text of\n"
    "                   every listed file, fields as their bytes; containers joined by \" > \"\n"
    "  --deep           also search what a file holds: gzip, bzip2, xz, lzip, zstd, lz4 and\n"
    "                   compress (.Z) streams, the members of zip-based files (docx, odt, epub,\n"
    "                   jar, ...), tar and cpio archives, and the Flate streams of PDF files,\n"
    "                   nested up to three levels, told by their first bytes, not their names;\n"
    "                   and URLs written as UTF-16 text (either byte order). A file is listed\n"
    "                   once, by its own path, when it or anything in it holds a matching URL;\n"
    "                   content that cannot be decompressed is passed over. At most 64 MiB are\n"
    "                   decompressed from one member or PDF stream and 256 MiB for one file,\n"
    "                   from at most 10000 members. Decoders take at most 64 MiB of memory for\n"
    "                   one file and 256 MiB in all, whatever --jobs is\n"
    "  --hidden         also walk and read the files and folders whose names begin with \".\"\n"
    "                   (settings and browser profiles live there); \".\" and \"..\" are never\n"
    "                   entered. Without it such names are passed over, as the window does\n"
    "                   unless its Options ask for them\n"
    "  --jobs N         read and search files on N threads (default: the number of cores); the\n"
    "                   output is the same, in the same order, whatever N\n"
    "  -0, --null       end each path or URL text with a NUL byte instead of a line feed\n"
    "  --paths          print where the default templates file, Dictionary.dat and Ferret.chm\n"
    "                   are, one full path a line in that order, and exit (a data file that is\n"
    "                   nowhere is named where it is looked for first)\n"
    "  -h, --help       show this text\n"
    "  --version        show the version and the licence\n"
    "\n"
    "A value may follow its option as the next word or after \"=\" (--group=NAME); \"--\" ends\n"
    "the options, so that the ROOT after it may begin with \"-\".\n"
    "\n"
    "Files (--paths shows the ones in use):\n"
    "  Templates.dat    the file groups. A portable copy (run from its build folder or an\n"
    "                   unpacked folder: Dictionary.dat beside the program, or nowhere) keeps it\n"
    "                   beside the program while it may write there; an installed copy (its\n"
    "                   data in <prefix>/share/ferret/), or a portable one in a folder it may\n"
    "                   not write to, keeps it in $XDG_CONFIG_HOME/ferret/, by default\n"
    "                   ~/.config/ferret/. A Templates.dat already beside the program is used.\n"
    "  Ferret.ini       what the window remembers (the Deep scan and hidden files boxes), in\n"
    "                   the folder of Templates.dat; ferret-scan does not read it\n"
    "  Dictionary.dat   the descriptions of file types: beside the program, else in\n"
    "                   <prefix>/share/ferret/ (/usr/share/ferret/ for the Debian package)\n"
    "  Ferret.chm       the help file, found as Dictionary.dat is; F1 in the window first\n"
    "                   looks for one in the current folder\n"
    "\n"
    "On a terminal, control bytes in what is printed are shown escaped (\\n, \\t, \\x1b, ...,\n"
    "and \\\\ for a backslash); to a pipe or a file they are written as they are. Messages on\n"
    "stderr always show them escaped. Unreadable files are also reported there as\n"
    "\"cannot read: PATH\".\n"
    "\n"
    "Exit status: 0 when done; 1 when the file of --urls cannot be read, the output or a file\n"
    "of --text or --html cannot be written, or a folder could not be listed for want of file\n"
    "descriptors (each reported as \"cannot list: PATH\"); 2 on bad usage, a templates file\n"
    "that cannot be used (a folder, a FIFO or other file that is not a regular one,\n"
    "unreadable, or missing and cannot be created), a ROOT that cannot be walked (empty,\n"
    "missing, not a folder, unreadable, or a drive letter with no filesystem behind it), or a\n"
    "folder given to --urls.\n";

// --help: the usage text on stdout; returns the exit status (0, or 1 when it cannot be written).
int Usage()
{
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// A usage error: `problem` (control bytes already escaped) and where help is, on stderr, two
// lines in all; returns the exit status 2.
int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "ferret-scan: %s\nTry 'ferret-scan --help'.\n", problem.c_str());
    return 2;
}

// The long options; those without a short form are told apart by values past any character.
enum LongOnly : int
{
    kSubstring = 256,
    kGroup,
    kTemplates,
    kUrls,
    kText,
    kHtml,
    kJobs,
    kDeep,
    kHidden,
    kHosts,
    kByDomain,
    kPaths,
    kVersion,
    kJson,
    kCsv,
};
const option kOptions[] = {
    {"substring", required_argument, nullptr, kSubstring},
    {"group", required_argument, nullptr, kGroup},
    {"templates", required_argument, nullptr, kTemplates},
    {"urls", required_argument, nullptr, kUrls},
    {"text", required_argument, nullptr, kText},
    {"html", required_argument, nullptr, kHtml},
    {"jobs", required_argument, nullptr, kJobs},
    {"deep", no_argument, nullptr, kDeep},
    {"hidden", no_argument, nullptr, kHidden},
    {"hosts", no_argument, nullptr, kHosts},
    {"by-domain", no_argument, nullptr, kByDomain},
    {"null", no_argument, nullptr, '0'},
    {"paths", no_argument, nullptr, kPaths},
    {"json", no_argument, nullptr, kJson},
    {"csv", no_argument, nullptr, kCsv},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The name of the option whose getopt value is `value`, as "--name" or "-c".
std::string OptionName(int value)
{
    for (const option* o = kOptions; o->name; ++o)
        if (o->val == value) return std::string("--") + o->name;
    return {'-', static_cast<char>(value)};
}

// Why getopt_long refused an argument, having returned `result` (':' for a missing value, '?'
// otherwise) with ::optopt set; `word` is the last word it took (an unknown long option is it).
// The text has its control bytes escaped.
std::string OptionProblem(int result, const std::string& word)
{
    if (result == ':') return OptionName(::optopt) + " needs a value";
    // -0 and -h never fail on their own: an option value here is a long option given a value.
    if (::optopt == '0' || ::optopt == 'h' || ::optopt >= kSubstring)
        return OptionName(::optopt) + " takes no value";
    if (::optopt != 0)
        return "unknown option: -" +
               ferret::EscapeControlBytes(std::string(1, static_cast<char>(::optopt)));
    if (word.size() < 2 || word.compare(0, 2, "--") != 0)
        return "unknown option: " + ferret::EscapeControlBytes(word);
    // An unknown long option, or the start of more than one.
    const std::string name = word.substr(2, word.find('=') - 2);
    std::string candidates;
    int count = 0;
    for (const option* o = kOptions; o->name; ++o) {
        if (!std::string_view(o->name).starts_with(name)) continue;
        candidates += std::string(count++ ? " " : "") + "--" + o->name;
    }
    if (count > 1)
        return "ambiguous option: " + ferret::EscapeControlBytes(word) + " (" + candidates + ")";
    return "unknown option: " + ferret::EscapeControlBytes(word);
}

// --version: the program, its version and its licence; returns the exit status.
int PrintVersion()
{
    std::printf("ferret-scan (Ferret) %s\n"
                "Copyright (c) 2026 Ferret developers\n"
                "Released under the MIT licence (the LICENSE file of the source, or\n"
                "/usr/share/doc/ferret/copyright when installed from the package).\n"
                "There is NO WARRANTY, to the extent permitted by law.\n",
                FERRET_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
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
    // Each listed file: its path, whether it could not be read, the errno of the failure, and
    // what the scan gathered of it (null when it gathers nothing).
    using OnListed = std::function<void(const std::string&, bool, int, ferret::Gathered*)>;
    // `onListed`, when not empty, replaces the printing of each listed path. With `keepListed`
    // the listed paths are kept for the exports.
    explicit PrintingSink(OutputStyle style, OnListed onListed = {}, bool keepListed = true)
        : style_(style), onListed_(std::move(onListed)), keepListed_(keepListed),
          progress_(::isatty(2) == 1)
    {
    }
    // The files listed so far, in order, for the exports (empty unless kept).
    const std::vector<std::string>& Listed() const { return listed_; }
    std::uint64_t ListedCount() const { return listedCount_; }
    // Bytes read from the files themselves, when the scan gathers.
    std::uint64_t BytesRead() const { return bytesRead_; }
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
    void FileAccepted() override { ++accepted_; }
    void FileListed(const std::string& path, bool unreadable) override
    {
        Listed(path, unreadable, 0);
    }
    void FileUnreadable(const std::string& path, int error) override { Listed(path, true, error); }
    void FileGathered(const std::string&, ferret::Gathered& gathered) override
    {
        bytesRead_ += gathered.result.bytesRead;
        gathered_ = &gathered; // the file's listing, if any, comes next
    }
    std::uint64_t Visited() const { return files_; }
    std::uint64_t Accepted() const { return accepted_; }
    std::uint64_t Unreadable() const { return unreadable_; }
    void FolderSkipped(const std::string& prefix, int error) override
    {
        skipped_ = true;
        std::fprintf(stderr, "%scannot list: %s: %s\n", progress_ ? "\r\033[K" : "",
                     ferret::EscapeControlBytes(prefix).c_str(), std::strerror(error));
    }
    // Whether a folder was left unwalked for want of descriptors.
    bool Skipped() const { return skipped_; }
    // "cannot read: PATH" on stderr, over the progress line.
    void ReportUnreadable(const std::string& path)
    {
        std::fprintf(stderr, "%scannot read: %s\n", progress_ ? "\r\033[K" : "",
                     ferret::EscapeControlBytes(path).c_str());
    }
    void DirectoryEntered(const std::string& prefix) override
    {
        folder_ = prefix;
        if (progress_) ShowProgress();
    }

private:
    void Listed(const std::string& path, bool unreadable, int error)
    {
        if (keepListed_) listed_.push_back(path);
        ++listedCount_;
        if (unreadable) ++unreadable_;
        if (onListed_)
            onListed_(path, unreadable, error, std::exchange(gathered_, nullptr));
        else
            PrintItem(path, style_);
        if (unreadable) ReportUnreadable(path);
    }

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
    OnListed onListed_;
    bool keepListed_;
    std::vector<std::string> listed_;
    std::uint64_t listedCount_ = 0;
    std::uint64_t bytesRead_ = 0;
    ferret::Gathered* gathered_ = nullptr;
    std::uint64_t accepted_ = 0;
    std::uint64_t unreadable_ = 0;
    bool skipped_ = false;
    bool progress_;
    std::uint64_t files_ = 0;
    std::int64_t bytes_ = 0;
    std::string folder_;
    std::chrono::steady_clock::time_point shown_{};
};

// What --json or --csv print instead of paths.
enum class Structured
{
    None,
    Json,
    Csv
};

void WriteOut(std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// The url records (JSON) or rows (CSV) of one file, written where the scan reads it. Past a
// cap the records are dropped and the file is marked incomplete: its records are then written
// by reading it again (WriteStructuredFile), so that the files in flight never hold more than a
// few megabytes each, whatever they contain.
class StructuredGathered : public ferret::Gathered
{
public:
    StructuredGathered(Structured form, const std::string& path)
        : form_(form), path_(form == Structured::Csv ? path : std::string()),
          records_(form == Structured::Json ? std::optional<ferret::JsonFileRecords>(path)
                                            : std::nullopt)
    {
    }
    void Add(const ferret::UrlOccurrence& occurrence)
    {
        if (!complete_) return;
        out_ += form_ == Structured::Csv ? ferret::CsvRow(path_, occurrence)
                                         : records_->Url(occurrence);
        if (out_.size() > kCap) {
            complete_ = false;
            std::string().swap(out_);
        }
    }
    bool Complete() const { return complete_; }
    const std::string& Out() const { return out_; }
    const ferret::JsonFileRecords& Records() const { return *records_; }

private:
    static constexpr std::size_t kCap = 4 << 20;
    Structured form_;
    std::string path_; // for the CSV rows
    std::optional<ferret::JsonFileRecords> records_;
    std::string out_;
    bool complete_ = true;
};

class StructuredGatherer : public ferret::Gatherer
{
public:
    explicit StructuredGatherer(Structured form) : form_(form) {}
    std::unique_ptr<ferret::Gathered> Begin(const std::string& path) const override
    {
        return std::make_unique<StructuredGathered>(form_, path);
    }
    void Add(ferret::Gathered& file, const ferret::UrlOccurrence& occurrence) const override
    {
        static_cast<StructuredGathered&>(file).Add(occurrence);
    }

private:
    Structured form_;
};

// The records of one listed file: those gathered in the scan, or, for a file whose records
// passed the cap, read again through `reader` and written as they are found. A file unreadable
// in the scan (`error` its errno) gets no url records; one whose read failed after a URL was
// found is listed, and its end record tells the failure.
void WriteStructuredFile(Structured form, const std::string& path, bool unreadable, int error,
                         const ferret::Gathered* gathered, const std::string& substring,
                         const ferret::FileReader& reader)
{
    const auto* kept = dynamic_cast<const StructuredGathered*>(gathered);
    if (form == Structured::Csv) {
        if (unreadable) return;
        if (kept && kept->Complete())
            WriteOut(kept->Out());
        else
            reader.Visit(path, substring, [&](const ferret::UrlOccurrence& o) {
                WriteOut(ferret::CsvRow(path, o));
            });
        return;
    }
    const std::optional<ferret::JsonFileRecords> own =
        kept ? std::nullopt : std::optional<ferret::JsonFileRecords>(path);
    const ferret::JsonFileRecords& records = kept ? kept->Records() : *own;
    WriteOut(records.Begin());
    if (!unreadable) {
        ferret::VisitResult result;
        if (kept && kept->Complete()) {
            WriteOut(kept->Out());
            result = kept->result;
        } else {
            result = reader.Visit(
                path, substring, [&](const ferret::UrlOccurrence& o) { WriteOut(records.Url(o)); });
        }
        // A read that failed after its first URL, or a file that went away before a second read.
        if (!result.readable) {
            unreadable = true;
            error = result.error;
        }
    }
    WriteOut(records.End(unreadable, error != 0 ? std::strerror(error) : ""));
}

int ListUrls(const std::string& file, const std::string& substring,
             const ferret::FileReader& reader, const OutputStyle& style)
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
    // Each text is printed straight from where the lister holds it.
    reader.List(file, substring, [&](std::string_view url) { PrintItem(url, style); });
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The URL texts of one file with the times each occurs, counted where the scan reads it. Past a
// cap on the bytes of distinct texts the counts are dropped and the file is marked incomplete:
// it is then counted by reading it again on the scanning thread (HostsSink), so that the files
// in flight never hold more than a few megabytes each, whatever they contain.
class HostsGathered : public ferret::Gathered
{
public:
    void Add(const ferret::UrlOccurrence& occurrence)
    {
        if (!complete_) return;
        auto [at, added] = times_.try_emplace(occurrence.text, 0);
        ++at->second;
        if (added) bytes_ += occurrence.text.size() + kPerText;
        if (bytes_ > kCap) {
            complete_ = false;
            std::unordered_map<std::string, std::uint64_t>().swap(times_);
        }
    }
    bool Complete() const { return complete_; }
    const std::unordered_map<std::string, std::uint64_t>& Times() const { return times_; }

private:
    static constexpr std::size_t kCap = 4 << 20;
    static constexpr std::size_t kPerText = 64; // the map's own cost of a text, roughly
    std::unordered_map<std::string, std::uint64_t> times_;
    std::size_t bytes_ = 0;
    bool complete_ = true;
};

class HostsGatherer : public ferret::Gatherer
{
public:
    std::unique_ptr<ferret::Gathered> Begin(const std::string&) const override
    {
        return std::make_unique<HostsGathered>();
    }
    void Add(ferret::Gathered& file, const ferret::UrlOccurrence& occurrence) const override
    {
        static_cast<HostsGathered&>(file).Add(occurrence);
    }
};

// The sink of a --hosts run: progress and unreadable files as for a list, and the texts of each
// listed file added to the table, in walk order, so that the table is the same for any number of
// threads. No path is kept.
class HostsSink : public PrintingSink
{
public:
    HostsSink(ferret::HostKey key, const ferret::FileReader& reader, std::string substring)
        : PrintingSink(OutputStyle{}), table_(key), reader_(reader),
          substring_(std::move(substring))
    {
    }
    void FileGathered(const std::string& path, ferret::Gathered& gathered) override
    {
        if (gathered.occurrences == 0) return; // not listed, or listed as unreadable
        const auto& counted = static_cast<const HostsGathered&>(gathered);
        // Listed for the URLs found before its read failed: counted, and told.
        if (!gathered.result.readable) ReportUnreadable(path);
        if (counted.Complete()) {
            table_.BeginFile();
            for (const auto& [text, n] : counted.Times()) table_.Add(text, n);
            return;
        }
        // The table counts a file once per host by itself: each occurrence goes straight in,
        // and nothing of the file is held beside the table.
        table_.BeginFile();
        const ferret::VisitResult result =
            reader_.Visit(path, substring_, [this](const ferret::UrlOccurrence& occurrence) {
                table_.Add(occurrence.text);
            });
        if (!result.readable) ReportUnreadable(path);
    }
    void FileListed(const std::string&, bool) override {}
    void FileUnreadable(const std::string& path, int) override { ReportUnreadable(path); }
    std::vector<ferret::HostRow> Rows() const { return table_.Rows(); }

private:
    ferret::HostTable table_;
    const ferret::FileReader& reader_;
    const std::string substring_;
};

// How the table of hosts is written.
enum class HostsForm
{
    Tsv,
    JsonLines,
    Csv,
};

// --hosts: scans as a plain run does and prints the table of the hosts the listed files name;
// returns the exit status (1 when stdout cannot be written or a folder was skipped).
int PrintHosts(const std::string& folder, const ferret::AcceptRule& rule,
               const std::string& substring, const ferret::FileReader& reader, unsigned jobs,
               bool hidden, ferret::HostKey key, HostsForm form)
{
    const HostsGatherer gatherer;
    HostsSink sink(key, reader, substring);
    ferret::ScanTree(folder, rule, [&substring] { return substring; }, sink,
                     {.jobs = jobs, .reader = reader, .hidden = hidden, .gatherer = &gatherer});
    const std::vector<ferret::HostRow> rows = sink.Rows();
    const std::string table = form == HostsForm::JsonLines ? ferret::HostsJsonLines(rows)
                              : form == HostsForm::Csv     ? ferret::HostsCsv(rows)
                                                           : ferret::HostsTsv(rows);
    // URL texts hold no control bytes, so neither does the table: written as it is.
    std::fwrite(table.data(), 1, table.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? (sink.Skipped() ? 1 : 0) : 1;
}

// Why --hosts and --by-domain cannot go with the other options given, or "" when they can.
// The table replaces the list of files, so what writes or saves that list has no place beside it.
std::string HostsOptionProblem(bool hosts, bool byDomain, bool urls, bool exports, bool null)
{
    if (byDomain && !hosts) return "--by-domain needs --hosts";
    if (!hosts) return {};
    if (urls) return "--hosts does not go with --urls";
    if (exports) return "--hosts does not go with --text or --html";
    if (null) return "--hosts does not go with --null";
    return {};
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
    bool haveGroup = false, haveUrls = false, haveRoot = false, hidden = false;
    bool hosts = false, byDomain = false;
    Structured structured = Structured::None;
    ferret::ReadOptions readOptions;
    OutputStyle style;
    style.escape = ::isatty(1) == 1;
    // Options and ROOT are taken in the order given, whatever POSIXLY_CORRECT says ("-" first:
    // a ROOT comes back as option 1), and a missing value is told from an unknown option (":").
    const char* const shortOptions = "-:0h";
    ::opterr = 0;
    for (int option; (option = ::getopt_long(argc, argv, shortOptions, kOptions, nullptr)) != -1;) {
        switch (option) {
        case 'h':
            return Usage();
        case kVersion:
            return PrintVersion();
        case kPaths:
            return PrintPaths();
        case kUrls:
            urlsFile = ::optarg;
            haveUrls = true;
            break;
        case kSubstring:
            substring = ::optarg;
            break;
        case kGroup:
            group = ::optarg;
            haveGroup = true;
            break;
        case kTemplates:
            templatesOption = ::optarg;
            break;
        case kJobs: {
            const std::string_view value = ::optarg;
            unsigned n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > 256)
                return UsageError("--jobs needs a number from 1 to 256");
            jobs = n;
            break;
        }
        case kText:
            textOut = ::optarg;
            break;
        case kHtml:
            htmlOut = ::optarg;
            break;
        case kDeep:
            readOptions.deep = true;
            break;
        case kHidden:
            hidden = true;
            break;
        case kHosts:
            hosts = true;
            break;
        case kByDomain:
            byDomain = true;
            break;
        case kJson:
        case kCsv: {
            const Structured form = option == kJson ? Structured::Json : Structured::Csv;
            if (structured != Structured::None && structured != form)
                return UsageError("--json and --csv exclude each other");
            structured = form;
            break;
        }
        case '0':
            style.end = '\0';
            break;
        case 1: // a ROOT among the options
            if (haveRoot) return UsageError("only one ROOT");
            root = ::optarg;
            haveRoot = true;
            break;
        default:
            return UsageError(OptionProblem(option, argv[::optind - 1]));
        }
    }
    // What follows "--" is ROOT, even when it begins with "-".
    for (int i = ::optind; i < argc; ++i) {
        if (haveRoot) return UsageError("only one ROOT");
        root = argv[i];
        haveRoot = true;
    }
    if (const std::string problem =
            HostsOptionProblem(hosts, byDomain, haveUrls, textOut || htmlOut, style.end == '\0');
        !problem.empty())
        return UsageError(problem);
    // How every file is read, the listed ones and those read again for an export alike.
    const ferret::FileReader reader(readOptions);
    if (haveUrls)
        return haveRoot ? UsageError("--urls takes no ROOT")
                        : ListUrls(urlsFile, substring, reader, style);
    if (!haveRoot) return UsageError("no ROOT given");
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

    if (hosts)
        return PrintHosts(*folder, rule, substring, reader, jobs, hidden,
                          byDomain ? ferret::HostKey::Domain : ferret::HostKey::Host,
                          structured == Structured::Json  ? HostsForm::JsonLines
                          : structured == Structured::Csv ? HostsForm::Csv
                                                          : HostsForm::Tsv);
    const auto started = std::chrono::steady_clock::now();
    PrintingSink::OnListed onListed;
    std::optional<StructuredGatherer> gatherer;
    if (structured != Structured::None) {
        if (structured == Structured::Csv) WriteOut(ferret::CsvHeader());
        gatherer.emplace(structured);
        onListed = [&](const std::string& path, bool unreadable, int error,
                       ferret::Gathered* gathered) {
            WriteStructuredFile(structured, path, unreadable, error, gathered, substring, reader);
        };
    }
    PrintingSink sink(style, onListed, textOut || htmlOut);
    ferret::ScanTree(*folder, rule, [&substring] { return substring; }, sink,
                     {.jobs = jobs,
                      .reader = reader,
                      .hidden = hidden,
                      .gatherer = gatherer ? &*gatherer : nullptr});
    if (structured == Structured::Json) {
        ferret::ScanSummary summary;
        summary.filesVisited = sink.Visited();
        summary.filesAccepted = sink.Accepted();
        summary.filesListed = sink.ListedCount();
        summary.unreadable = sink.Unreadable();
        summary.bytesRead = sink.BytesRead();
        summary.elapsedSecs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        WriteOut(ferret::JsonSummaryRecord(summary));
    }
    // A failed write may leave nothing to flush: the stream's error flag tells.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
    try {
        if (textOut) ferret::SaveTextExport(*textOut, sink.Listed());
        if (htmlOut)
            ferret::SaveHtmlExport(*htmlOut, sink.Listed(),
                                   [&substring, &reader](const std::string& path) {
                                       return reader.ListWithSchemes(path, substring);
                                   });
    } catch (const ferret::Error& e) {
        std::fprintf(stderr, "ferret-scan: %s\n", ferret::EscapeControlBytes(e.what()).c_str());
        return 1;
    }
    return sink.Skipped() ? 1 : 0;
}
