// Writes the trees and files that bench/compare times, the same bytes on every run (one fixed
// seed, no clock, no library random numbers):
//   ferret_corpus tree ROOT FILES BIG_MB   mixed small files in nested folders, three big files
//                                          (about BIG_MB each), links to files and folders and
//                                          one link back to an ancestor
//   ferret_corpus html FILE MB DISTINCT    an HTML page of about MB megabytes holding DISTINCT
//                                          URL texts, with exact repeats and repeats that differ
//                                          only in letter case
//   ferret_corpus tiny ROOT FILES          FILES tiny files, a thousand to a folder
// ROOT must not exist yet. Every "://" written is followed by a URL text of 10 to 2047 bytes and
// at least five more bytes, so a file holds a URL text exactly when it holds "://" and a plain
// byte search finds the same files as a URL scan. Nothing is written under a name that begins
// with "." (the walk skips those). Exit status 0 when everything was written, 1 otherwise.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // A number in [lo, hi].
    std::uint64_t Range(std::uint64_t lo, std::uint64_t hi) { return lo + Next() % (hi - lo + 1); }
    bool Percent(unsigned p) { return Next() % 100 < p; }

private:
    std::uint64_t state_;
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "ferret_corpus: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void MakeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0) Fail("mkdir " + path);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("create " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) Fail("write " + path);
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) Fail("close " + path);
}

void MakeLink(const std::string& target, const std::string& path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0) Fail("symlink " + path);
}

// A file written a chunk at a time, for the big ones.
class BigWriter
{
public:
    explicit BigWriter(const std::string& path) : path_(path)
    {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) Fail("create " + path);
    }
    ~BigWriter()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    BigWriter(const BigWriter&) = delete;
    BigWriter& operator=(const BigWriter&) = delete;
    void Add(const std::string& bytes)
    {
        pending_ += bytes;
        written_ += bytes.size();
        if (pending_.size() >= (1u << 20)) Flush();
    }
    std::uint64_t Written() const { return written_; }
    void Close()
    {
        Flush();
        if (::close(fd_) != 0) Fail("close " + path_);
        fd_ = -1;
    }

private:
    void Flush()
    {
        std::size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (n <= 0) Fail("write " + path_);
            done += static_cast<std::size_t>(n);
        }
        pending_.clear();
    }
    std::string path_;
    int fd_ = -1;
    std::string pending_;
    std::uint64_t written_ = 0;
};

const char* const kWords[] = {
    "alpha",  "bravo",  "charlie", "delta", "echo",    "foxtrot",  "golf",    "hotel",
    "india",  "juliet", "kilo",    "lima",  "mike",    "november", "oscar",   "papa",
    "quebec", "romeo",  "sierra",  "tango", "uniform", "victor",   "whiskey", "xray",
    "yankee", "zulu",   "the",     "of",    "and",     "a",        "to",      "in",
    "is",     "you",    "that",    "it",    "he",      "was",      "for",     "on",
    "are",    "as",     "with",    "his",   "they",    "I",        "at",      "be",
    "this",   "have",   "from",    "or",    "one",     "had",      "by",      "word",
    "Ferret", "folder", "file",    "scan",  "link",    "page",     "web",     "address"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Lines of words and punctuation (never a colon) until `out` has grown by `bytes`.
void AddText(Rng& rng, std::string& out, std::size_t bytes)
{
    const std::size_t end = out.size() + bytes;
    std::size_t line = 0;
    while (out.size() < end) {
        const char* w = kWords[rng.Next() % kWordCount];
        out += w;
        line += std::strlen(w) + 1;
        if (line > 60 && rng.Percent(30)) {
            out += rng.Percent(50) ? ".\n" : "\n";
            line = 0;
        } else {
            out += rng.Percent(8) ? ", " : " ";
        }
    }
    out.resize(end);
}

// Random bytes without a colon, so no "://" can form.
void AddBlob(Rng& rng, std::string& out, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        char c = static_cast<char>(rng.Next() & 0xFF);
        out += c == ':' ? ';' : c;
    }
}

const char* const kSchemes[] = {"http", "https", "ftp", "file", "news"};

// A URL: scheme, "://", and a text of 10 to about 120 URL characters, with `id` (base 36) in it
// when given so that texts of different ids never match, whatever their letter case.
std::string MakeUrl(Rng& rng, std::uint64_t id, bool withId)
{
    std::string url = kSchemes[rng.Next() % 5];
    url += "://";
    url += rng.Percent(60) ? "www." : "";
    url += kWords[rng.Next() % kWordCount];
    url += std::to_string(rng.Range(1, 999));
    url += rng.Percent(50) ? ".example.com" : ".example.org";
    const int segments = static_cast<int>(rng.Range(0, 4));
    for (int s = 0; s < segments; ++s) {
        url += '/';
        url += kWords[rng.Next() % kWordCount];
    }
    if (withId) {
        std::string digits;
        do {
            digits += "0123456789abcdefghijklmnopqrstuvwxyz"[id % 36];
            id /= 36;
        } while (id);
        url += "/item-" + digits;
    }
    if (rng.Percent(30)) url += "?q=" + std::string(kWords[rng.Next() % kWordCount]) + "&n=1";
    if (rng.Percent(5)) url += "/Mixed_Case%20Path";
    return url;
}

std::string ToUpperSome(Rng& rng, std::string s)
{
    // Only the text after "://" changes: the scheme is not part of a URL text.
    const std::size_t from = s.find("://") + 3;
    bool changed = false;
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] >= 'a' && s[i] <= 'z' && rng.Percent(40)) {
            s[i] = static_cast<char>(s[i] - 'a' + 'A');
            changed = true;
        }
    if (!changed) {
        for (std::size_t i = from; i < s.size(); ++i)
            if (s[i] >= 'a' && s[i] <= 'z') {
                s[i] = static_cast<char>(s[i] - 'a' + 'A');
                break;
            }
    }
    return s;
}

std::string Join(const std::string& a, const std::string& b)
{
    return a.empty() ? b : a + "/" + b;
}

// The content of one small file of the mixed tree, and its name's ending.
std::string SmallFile(Rng& rng, std::string* ext)
{
    std::string out;
    const unsigned kind = static_cast<unsigned>(rng.Next() % 100);
    if (kind < 30) { // text, no URL
        *ext = ".txt";
        AddText(rng, out, rng.Range(1, 6000));
    } else if (kind < 50) { // text with URLs anywhere in it
        *ext = ".txt";
        const int urls = static_cast<int>(rng.Range(1, 5));
        for (int u = 0; u < urls; ++u) {
            AddText(rng, out, rng.Range(0, 1500));
            out += (out.empty() || out.back() == '\n') ? "" : " ";
            out += MakeUrl(rng, 0, false);
            out += rng.Percent(50) ? "\n" : " and more\n";
        }
        AddText(rng, out, rng.Range(8, 800));
    } else if (kind < 64) { // HTML, with links or (one in four) without
        *ext = ".html";
        const bool links = kind < 60;
        out = "<!DOCTYPE html>\n<html><head><title>";
        AddText(rng, out, 20);
        out += "</title></head>\n<body>\n";
        const int items = static_cast<int>(rng.Range(1, 40));
        for (int i = 0; i < items; ++i) {
            out += "<p>";
            AddText(rng, out, rng.Range(20, 300));
            out += "</p>\n<a href=\"";
            out += links && rng.Percent(60) ? MakeUrl(rng, 0, false) : "page" + std::to_string(i);
            out += "\">more</a>\n";
        }
        out += "</body></html>\n";
    } else if (kind < 80) { // binary, one in four with a URL in its last few hundred bytes
        *ext = rng.Percent(50) ? ".bin" : ".dat";
        AddBlob(rng, out, rng.Range(500, 24000));
        if (kind >= 76) {
            out += MakeUrl(rng, 0, false);
            out += '\0';
            AddBlob(rng, out, rng.Range(5, 300));
        }
    } else if (kind < 88) { // empty
        *ext = rng.Percent(50) ? ".txt" : "";
    } else if (kind < 92) { // a few bytes
        *ext = ".txt";
        AddText(rng, out, rng.Range(1, 100));
    } else { // 17 to 64 KB of text, three in eight with a URL in its last kilobyte only
        *ext = ".log";
        AddText(rng, out, rng.Range(17000, 64000));
        if (kind >= 97) {
            out += "\nsee " + MakeUrl(rng, 0, false) + "\n";
            AddText(rng, out, rng.Range(10, 900));
        }
    }
    return out;
}

int MakeTree(const std::string& root, long files, long bigMb)
{
    Rng rng(0xFE22E7);
    MakeDir(root);
    // Folders: a random recursive tree (each folder's parent picked among those made before,
    // so depths spread from 1 to about 15), plus one chain 50 deep.
    const long folders = std::max(1L, files / 50);
    std::vector<std::string> dirs = {""};
    std::vector<int> depth = {0};
    std::vector<long> parentOf = {-1};
    for (long i = 1; i < folders; ++i) {
        const long parent = static_cast<long>(rng.Next() % static_cast<std::uint64_t>(i));
        std::string name = "d" + std::to_string(i);
        if (i % 97 == 0) name = "folder " + std::to_string(i);       // a space
        if (i % 101 == 0) name = "caf\xC3\xA9-" + std::to_string(i); // UTF-8
        dirs.push_back(Join(dirs[static_cast<std::size_t>(parent)], name));
        depth.push_back(depth[static_cast<std::size_t>(parent)] + 1);
        parentOf.push_back(parent);
        MakeDir(root + "/" + dirs.back());
    }
    std::string chain = "deep";
    MakeDir(root + "/" + chain);
    std::vector<std::string> chainDirs;
    for (int level = 1; level < 50; ++level) {
        chain += "/l" + std::to_string(level);
        MakeDir(root + "/" + chain);
        chainDirs.push_back(chain);
    }

    // Small files, spread over the folders; one in fifty in the deep chain.
    std::vector<std::string> smallFiles;
    for (long f = 0; f < files; ++f) {
        std::string ext;
        const std::string content = SmallFile(rng, &ext);
        const std::string& dir = rng.Percent(2) ? chainDirs[rng.Next() % chainDirs.size()]
                                                : dirs[rng.Next() % dirs.size()];
        std::string name = "f" + std::to_string(f) + ext;
        if (f % 211 == 0) name = "file with spaces " + std::to_string(f) + ext;
        if (f % 223 == 0) name = "r\xC3\xA9sum\xC3\xA9 " + std::to_string(f) + ext;
        const std::string rel = Join(dir, name);
        WriteFile(root + "/" + rel, content);
        smallFiles.push_back(rel);
    }

    // Big files, each written a megabyte at a time: text without a URL, bytes without a URL,
    // and text whose URLs all stand in its last megabyte (so the whole file is read anyway).
    if (bigMb > 0) {
        MakeDir(root + "/big");
        const std::uint64_t mb = 1u << 20;
        std::string chunk;
        {
            BigWriter w(root + "/big/plain.txt");
            while (w.Written() < static_cast<std::uint64_t>(bigMb) * mb * 128 / 100) {
                chunk.clear();
                AddText(rng, chunk, mb);
                w.Add(chunk);
            }
            w.Close();
        }
        {
            BigWriter w(root + "/big/blob.bin");
            while (w.Written() < static_cast<std::uint64_t>(bigMb) * mb * 112 / 100) {
                chunk.clear();
                AddBlob(rng, chunk, mb);
                w.Add(chunk);
            }
            w.Close();
        }
        {
            BigWriter w(root + "/big/late urls.log");
            const std::uint64_t size = static_cast<std::uint64_t>(bigMb) * mb * 104 / 100;
            while (w.Written() + mb < size) {
                chunk.clear();
                AddText(rng, chunk, mb);
                w.Add(chunk);
            }
            for (int u = 0; u < 1000; ++u) {
                chunk = "\nfetched " + MakeUrl(rng, 0, false) + " ";
                AddText(rng, chunk, 900);
                w.Add(chunk);
            }
            w.Close();
        }
    }

    // Links inside the tree, given relative to the link's folder: to files, to folders that are
    // not the link's own ancestors, and one back to an ancestor (a cycle for anything that
    // follows links without remembering where it has been).
    const auto up = [&](const std::string& dir) {
        std::string s;
        for (char c : dir)
            if (c == '/') s += "../";
        return dir.empty() ? s : s + "../";
    };
    for (int i = 0; i < 300 && !smallFiles.empty(); ++i) {
        const std::string& dir = dirs[rng.Next() % dirs.size()];
        const std::string& target = smallFiles[rng.Next() % smallFiles.size()];
        MakeLink(up(dir) + target, root + "/" + Join(dir, "link" + std::to_string(i) + ".lnk"));
    }
    // Folder links lead to folders without subfolders and without links of their own, so a
    // tool that walks a linked folder again as well as by its own path does a little more work,
    // not the whole tree again.
    std::vector<bool> hasChild(dirs.size(), false), linkTarget(dirs.size(), false),
        linkHost(dirs.size(), false);
    for (std::size_t d = 1; d < dirs.size(); ++d)
        hasChild[static_cast<std::size_t>(parentOf[d])] = true;
    for (int i = 0, tries = 0; i < 30 && tries < 1000; ++tries) {
        const std::size_t from = rng.Next() % dirs.size();
        const std::size_t to = rng.Next() % dirs.size();
        if (to == from || hasChild[to] || linkHost[to] || linkTarget[from]) continue;
        linkTarget[to] = linkHost[from] = true;
        MakeLink(up(dirs[from]) + dirs[to],
                 root + "/" + Join(dirs[from], "folder link " + std::to_string(i)));
        ++i;
    }
    MakeLink("../..", root + "/" + chainDirs[5] + "/back to the top");
    return 0;
}

int MakeHtml(const std::string& path, long mb, long distinct)
{
    Rng rng(0x4874D1);
    BigWriter w(path);
    const std::uint64_t target = static_cast<std::uint64_t>(mb) << 20;
    w.Add("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Links</title></head>\n"
          "<body>\n<ul>\n");
    std::vector<std::uint64_t> seeds; // the seed of each distinct URL made so far
    seeds.reserve(static_cast<std::size_t>(distinct));
    std::string line, filler;
    long made = 0;
    while (made < distinct) {
        const unsigned kind = static_cast<unsigned>(rng.Next() % 100);
        line.clear();
        if (kind < 78 || seeds.empty()) {
            const std::uint64_t seed = rng.Next();
            seeds.push_back(seed);
            Rng u(seed);
            std::string url = MakeUrl(u, static_cast<std::uint64_t>(made), true);
            if (made % 100000 == 7) url += "/long-" + std::string(1800, 'x'); // near the cap
            ++made;
            if (kind >= 96) // the link's text is the URL again
                line = "<li><a href=\"" + url + "\">" + url + "</a></li>\n";
            else
                line = "<li><a href=\"" + url + "\">link " + std::to_string(made) + "</a></li>\n";
        } else {
            // A URL made before, made again from its seed and its id (its place in `seeds`).
            const std::uint64_t id = rng.Next() % seeds.size();
            Rng u(seeds[id]);
            std::string url = MakeUrl(u, id, true);
            if (id % 100000 == 7) url += "/long-" + std::string(1800, 'x');
            if (kind >= 90) url = ToUpperSome(rng, url);
            line = "<li><a href=\"" + url + "\">again</a></li>\n";
        }
        w.Add(line);
        // Words between the links keep the page's size in step with the links made.
        while (w.Written() <
               target * static_cast<std::uint64_t>(made) / static_cast<std::uint64_t>(distinct)) {
            filler = "<p>";
            AddText(rng, filler, rng.Range(40, 400));
            for (char& c : filler)
                if (c == '\n') c = ' ';
            filler += "</p>\n";
            w.Add(filler);
        }
        if (made % 250000 == 0 && kind < 78) {
            // A "://" followed by more URL characters than a URL text may hold: no URL here.
            w.Add("<p>ftp://" + std::string(3000, 'y') + "</p>\n");
        }
    }
    w.Add("</ul>\n</body></html>\n");
    w.Close();
    return 0;
}

int MakeTiny(const std::string& root, long files)
{
    Rng rng(0x711E);
    MakeDir(root);
    std::string content, dir;
    for (long f = 0; f < files; ++f) {
        if (f % 1000 == 0) {
            dir = root + "/t" + std::to_string(f / 1000);
            MakeDir(dir);
        }
        content.clear();
        const unsigned kind = static_cast<unsigned>(rng.Next() % 10);
        if (kind == 0)
            content = "see http://www.example.com/" + std::to_string(f) + "\n";
        else if (kind < 8)
            AddText(rng, content, rng.Range(1, 60));
        WriteFile(dir + "/" + std::to_string(f), content);
    }
    return 0;
}

long Number(const char* s)
{
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (*s == '\0' || *end != '\0' || n < 0) {
        std::fprintf(stderr, "ferret_corpus: not a number: %s\n", s);
        std::exit(2);
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tree" && argc == 5) return MakeTree(argv[2], Number(argv[3]), Number(argv[4]));
    if (mode == "html" && argc == 5) {
        const long distinct = Number(argv[4]);
        if (distinct == 0) {
            std::fprintf(stderr, "ferret_corpus: DISTINCT must be at least 1\n");
            return 2;
        }
        return MakeHtml(argv[2], Number(argv[3]), distinct);
    }
    if (mode == "tiny" && argc == 4) return MakeTiny(argv[2], Number(argv[3]));
    std::fprintf(stderr, "usage: ferret_corpus tree ROOT FILES BIG_MB\n"
                         "       ferret_corpus html FILE MB DISTINCT\n"
                         "       ferret_corpus tiny ROOT FILES\n");
    return 2;
}
