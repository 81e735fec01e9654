// make_deep_corpus DIR [COUNT]: writes COUNT (default 600) files of the kinds that
// `ferret-scan --deep` opens, made here from pseudo-random words: Office documents (docx,
// xlsx, pptx), OpenDocument text (odt), EPUB books, PDF files with Flate streams and UTF-16
// text files (either byte order), spread over a few folders. Every third file hides the
// address https://corpus.example/N, a line of its own, in its compressed text, so
// `ferret-scan --deep --substring corpus.example DIR` must list exactly those (their names end
// in "-url"); the package namespaces inside Office and EPUB files are addresses too, as in
// real ones. The same arguments always give the same bytes.
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// One entry of a zip archive. Zip writes members in vector order, which is why Odt and Epub list
// their mimetype first.
struct Member
{
    std::string name;
    std::string bytes;
    bool store = false; // kept uncompressed (the mimetype of OpenDocument and EPUB)
};

// Write callback for libarchive. The client data is the std::string that Zip passes to
// archive_write_open, and returning n tells libarchive that every byte was taken, so the whole
// archive builds up in memory.
la_ssize_t AppendTo(archive*, void* out, const void* buf, size_t n)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
}

// Builds a whole zip archive in memory from the members. No open or close callbacks are given
// because nothing needs preparing or releasing.
std::string Zip(const std::vector<Member>& members)
{
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open(a, &out, nullptr, AppendTo, nullptr);
    for (const Member& m : members) {
        // The compression choice applies to the entries that follow, so it is set again before
        // every member's header.
        if (m.store)
            archive_write_zip_set_compression_store(a);
        else
            archive_write_zip_set_compression_deflate(a);
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // A fixed modification time, rather than the clock, keeps the archive bytes the same
        // between runs.
        archive_entry_set_mtime(e, 1700000000, 0);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
        archive_write_header(a, e);
        archive_write_data(a, m.bytes.data(), m.bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// compressBound gives zlib's worst-case size. compress2 then shrinks `size` to the bytes it
// actually wrote at level 6, and the resize drops the unused tail. The result is a zlib stream
// with header and checksum, which is what a FlateDecode PDF stream holds.
std::string Deflate(const std::string& text)
{
    uLongf size = compressBound(text.size());
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
    z.resize(size);
    return z;
}

class Words
{
public:
    explicit Words(unsigned seed) : rng_(seed) {}
    // Appends a random word and a separator until there are at least `bytes` characters, so the
    // result overshoots by at most one word and its separator. On average one separator in twelve
    // is ". ".
    std::string Text(std::size_t bytes)
    {
        static const char* const kWords[] = {
            "ferret", "burrow",  "tunnel", "quick",   "brown",  "report", "quarter", "budget",
            "review", "minutes", "draft",  "chapter", "figure", "table",  "summary", "notes",
            "plan",   "the",     "of",     "and",     "to",     "in",     "a",       "with"};
        std::string s;
        while (s.size() < bytes) {
            s += kWords[rng_() % (sizeof kWords / sizeof *kWords)];
            s += rng_() % 12 == 0 ? ". " : " ";
        }
        return s;
    }
    // Next draws from the same engine as Text, so main's order of calls (Text, then Next for the
    // position) fixes every later value. Swapping them changes all the files.
    unsigned Next() { return rng_(); }

private:
    std::mt19937 rng_;
};

const char kOoxmlTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
const char kOoxmlRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"%s\"/></Relationships>";

// snprintf with a null buffer returns the length without the terminator, and one more byte holds
// the NUL that the second call writes; pop_back removes it. For pattern "T=%s" and "ab", the
// length is 4, the buffer 5, and the result "T=ab".
std::string Format(const char* pattern, const std::string& arg)
{
    std::string out(std::snprintf(nullptr, 0, pattern, arg.c_str()) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, arg.c_str());
    out.pop_back();
    return out;
}

// The text goes into the XML as is. It holds only lowercase words, digits, spaces, dots, slashes,
// a colon and a newline, none of which XML reads as markup.
std::string Docx(const std::string& text)
{
    return Zip({{"[Content_Types].xml", kOoxmlTypes},
                {"_rels/.rels", Format(kOoxmlRels, "word/document.xml")},
                {"word/document.xml",
                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                 "2006/main\"><w:body><w:p><w:r><w:t>" +
                     text + "</w:t></w:r></w:p></w:body></w:document>"}});
}

std::string Xlsx(const std::string& text)
{
    return Zip({{"[Content_Types].xml", kOoxmlTypes},
                {"_rels/.rels", Format(kOoxmlRels, "xl/workbook.xml")},
                {"xl/workbook.xml", "<workbook><sheets><sheet name=\"One\"/></sheets></workbook>"},
                {"xl/sharedStrings.xml", "<sst><si><t>" + text + "</t></si></sst>"}});
}

std::string Pptx(const std::string& text)
{
    return Zip({{"[Content_Types].xml", kOoxmlTypes},
                {"_rels/.rels", Format(kOoxmlRels, "ppt/presentation.xml")},
                {"ppt/presentation.xml", "<p:presentation/>"},
                {"ppt/slides/slide1.xml", "<p:sld><a:t>" + text + "</a:t></p:sld>"}});
}

std::string Odt(const std::string& text)
{
    return Zip({{"mimetype", "application/vnd.oasis.opendocument.text", true},
                {"META-INF/manifest.xml",
                 "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
                 "manifest:1.0\"/>"},
                {"content.xml", "<office:document-content><office:text><text:p>" + text +
                                    "</text:p></office:text></office:document-content>"}});
}

std::string Epub(const std::string& text)
{
    return Zip({{"mimetype", "application/epub+zip", true},
                {"META-INF/container.xml",
                 "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                 "<rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>"},
                {"OEBPS/content.opf", "<package xmlns=\"http://www.idpf.org/2007/opf\"/>"},
                {"OEBPS/chapter1.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>" +
                                             text + "</p></body></html>"}});
}

std::string Pdf(const std::string& text)
{
    // The text has no parentheses or backslashes, so it sits unchanged inside the PDF literal
    // string shown by Tj.
    const std::string z = Deflate("BT /F1 11 Tf 72 720 Td (" + text + ") Tj ET");
    // /Length must be the deflated byte count, which is why z is made before the file is
    // assembled.
    return "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
           "3 0 obj\n<< /Length " +
           std::to_string(z.size()) + " /Filter /FlateDecode >>\nstream\r\n" + z +
           "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// Widens each byte into a two-byte unit, low byte first when `little`. With the FF FE mark, 'a'
// becomes 61 00; big-endian output gets no mark and 'a' becomes 00 61. This holds only for ASCII
// text, which is all that Words and the address produce.
std::string Utf16(const std::string& text, bool little)
{
    std::string out = little ? "\xff\xfe" : "";
    for (char c : text) {
        out += little ? c : '\0';
        out += little ? '\0' : c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_deep_corpus DIR [COUNT]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // atoi yields 0 for a non-numeric COUNT, and any count below 1 writes nothing.
    const int count = argc == 3 ? std::atoi(argv[2]) : 600;
    static const char* const kKinds[] = {"docx", "xlsx", "pptx",   "odt",
                                         "epub", "pdf",  "le.txt", "be.txt"};
    Words words(2026);
    for (int i = 0; i < count; ++i) {
        const std::string kind = kKinds[i % 8];
        const bool url = i % 3 == 0;
        // The base text is 2000 to 61999 bytes long before the address is added.
        std::string text = words.Text(2000 + words.Next() % 60000);
        if (url) {
            // `at` lies in [0, size), so the address can split a word. The leading space and
            // trailing newline keep it apart from its neighbours.
            const std::size_t at = words.Next() % text.size();
            text.insert(at, " https://corpus.example/" + std::to_string(i) + "\n");
        }
        std::string bytes;
        if (kind == "docx") bytes = Docx(text);
        if (kind == "xlsx") bytes = Xlsx(text);
        if (kind == "pptx") bytes = Pptx(text);
        if (kind == "odt") bytes = Odt(text);
        if (kind == "epub") bytes = Epub(text);
        if (kind == "pdf") bytes = Pdf(text);
        if (kind == "le.txt") bytes = Utf16(text, true);
        if (kind == "be.txt") bytes = Utf16(text, false);
        // There are seven folders against eight kinds. Because 7 and 8 share no factor, every kind
        // reaches every folder within 56 files.
        const std::filesystem::path folder = dir / ("set" + std::to_string(i % 7));
        std::filesystem::create_directories(folder);
        // Taking the part after the last dot turns "le.txt" and "be.txt" into "txt". It leaves
        // "docx" whole, because rfind returns npos and npos + 1 wraps to 0. For example, i = 6
        // gives "file6-url.txt" in set6, and i = 7 gives "file7.txt" in set0.
        const std::string name =
            "file" + std::to_string(i) + (url ? "-url." : ".") + kind.substr(kind.rfind('.') + 1);
        std::FILE* f = std::fopen((folder / name).c_str(), "wb");
        // Failing to open, a short write or a failed close ends the run with status 1, and the
        // files already written stay in place.
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "make_deep_corpus: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
