#include "base/TextCompare.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <numeric>

namespace ferret {
namespace {

// Qt's sort keys ignore the case setting in the C locale, where collation is plain code point
// order; there the key is the case-folded text, which orders the same way.
struct Collation
{
    QCollator collator;
    bool plain;
    // Each byte's place in the order when texts are compared byte by byte, from 1 up, bytes
    // that differ in case alone sharing one; 0 for a byte that cannot be placed on its own.
    std::array<std::uint8_t, 256> ranks{};
    // Whether the ranks order texts exactly as the comparison does. Where they do not (the
    // locale's collation), they are a guess that is checked pair by pair after the sort.
    bool ranksExact = false;
    Collation() : plain(QLocale().language() == QLocale::C)
    {
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
};

Collation& TheCollation()
{
    thread_local Collation c;
    return c;
}

QString Decode(std::string_view text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

unsigned char FoldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// The case-insensitive comparison of two texts of bytes below 0x80, as QString's does it.
int CompareFoldedAscii(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char fa = FoldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char fb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

NoCaseKey::NoCaseKey(std::string_view text)
{
    Collation& c = TheCollation();
    const QString s = Decode(text);
    if (c.plain)
        folded_ = s.toCaseFolded().toUtf8().toStdString();
    else
        collated_.emplace(c.collator.sortKey(s));
}

int NoCaseKey::compare(const NoCaseKey& other) const
{
    if (collated_ && other.collated_) return collated_->compare(*other.collated_);
    return folded_.compare(other.folded_);
}

int CompareNoCase(const NoCaseKey& ka, std::string_view a, const NoCaseKey& kb, std::string_view b)
{
    if (const int r = ka.compare(kb); r != 0) return r;
    // Characters that the collation ignores still make texts different.
    return Decode(a).compare(Decode(b), Qt::CaseInsensitive);
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    return CompareNoCase(NoCaseKey(a), a, NoCaseKey(b), b);
}

namespace {

// Collation with its byte ranks filled in on first use.
Collation& RankedCollation()
{
    Collation& c = TheCollation();
    static thread_local bool ranked = false;
    if (ranked) return c;
    ranked = true;
    if (c.plain) {
        // Code point order of the case-folded texts: for bytes below 0x80, folding is A-Z to
        // a-z, and the folded bytes compare as the folded UTF-8 does.
        for (unsigned b = 0; b < 0x80; ++b)
            c.ranks[b] = static_cast<std::uint8_t>(FoldAscii(static_cast<unsigned char>(b)) + 1);
        c.ranksExact = true;
        return c;
    }
    // The printable ASCII characters in the locale's order, one at a time. A character that
    // the collation ignores, or a locale that treats some pairs as one letter, makes the guess
    // fail its check; then the sort falls back to keys.
    std::vector<unsigned char> chars;
    for (unsigned b = 0x20; b < 0x7F; ++b) {
        const char ch = static_cast<char>(b);
        if (CompareNoCase(std::string_view(&ch, 1), std::string_view()) <= 0) return c;
        chars.push_back(static_cast<unsigned char>(b));
    }
    const auto compare = [](unsigned char a, unsigned char b) {
        const char ca = static_cast<char>(a), cb = static_cast<char>(b);
        return CompareNoCase(std::string_view(&ca, 1), std::string_view(&cb, 1));
    };
    std::stable_sort(chars.begin(), chars.end(),
                     [&](unsigned char a, unsigned char b) { return compare(a, b) < 0; });
    std::uint8_t rank = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 0 || compare(chars[i - 1], chars[i]) != 0) ++rank;
        c.ranks[chars[i]] = rank;
    }
    return c;
}

// Bytes depth to depth + 7 of `text` as ranks, the first in the highest byte; 0 past its end.
std::uint64_t RankKey(std::string_view text, std::size_t depth,
                      const std::array<std::uint8_t, 256>& ranks)
{
    if (depth >= text.size()) return 0;
    const std::size_t end = std::min(text.size(), depth + 8);
    std::uint64_t key = 0;
    for (std::size_t i = depth; i < end; ++i)
        key = (key << 8) | ranks[static_cast<unsigned char>(text[i])];
    return key << (8 * (depth + 8 - end));
}

// A sort by byte ranks, eight bytes at a time: the items of one run that agree on their eight
// bytes are sorted again on the next eight, so that each text is read only as deep as it must
// be, and a run never holds more than one key and one handle per text.
class RankSort
{
public:
    struct Item
    {
        std::uint64_t key;
        std::uint64_t handle;
    };

    RankSort(const TextSource& source, Collation& collation)
        : source_(source), collation_(collation), ranks_(collation.ranks)
    {
    }

    // Sorts; false when some text has a byte without a rank or the guessed order proved wrong,
    // in which case nothing was handed to `onKept`.
    bool Run(const std::function<void(std::uint64_t)>& onKept)
    {
        std::vector<Item> items;
        items.reserve(source_.Count());
        bool unranked = false;
        source_.ForEach([&](std::uint64_t h) {
            const std::string_view t = source_.Text(h);
            for (const char ch : t) unranked |= ranks_[static_cast<unsigned char>(ch)] == 0;
            items.push_back({RankKey(t, 0, ranks_), h});
        });
        if (unranked) return false;
        items_ = items.data();
        SortRun(items.data(), items.data() + items.size(), 0);
        if (wrong_) return false;
        for (std::size_t i = 0; i < kept_; ++i) {
            if (i + kAhead < kept_) source_.WillRead(items[i + kAhead].handle);
            onKept(items[i].handle);
        }
        return true;
    }

private:
    void SortRun(Item* lo, Item* hi, std::size_t depth)
    {
        // Among equal keys, the smallest handle first: the text found first leads its group.
        std::sort(lo, hi, [](const Item& a, const Item& b) {
            return a.key != b.key ? a.key < b.key : a.handle < b.handle;
        });
        for (Item* run = lo; run != hi && !wrong_;) {
            Item* end = run + 1;
            while (end != hi && end->key == run->key) ++end;
            if (end - run > 1 && (run->key & 0xFF) != 0) {
                // The same eight bytes, and none of the texts ends in them: look further.
                if (depth + 8 >= kDeepest) {
                    SortTails(run, end, depth + 8);
                } else {
                    for (Item* it = run; it != end; ++it) {
                        if (static_cast<std::size_t>(end - it) > kAhead)
                            source_.WillRead(it[kAhead].handle);
                        it->key = RankKey(source_.Text(it->handle), depth + 8, ranks_);
                    }
                    SortRun(run, end, depth + 8);
                }
            } else {
                Keep(run, end);
            }
            run = end;
        }
    }

    // Texts alike in their first `depth` bytes, sorted by a comparison of the rest, so that
    // texts that share a long start do not make the recursion as deep.
    void SortTails(Item* lo, Item* hi, std::size_t depth)
    {
        const auto tailOrder = [&](const Item& a, const Item& b) {
            const std::string_view ta = source_.Text(a.handle).substr(depth);
            const std::string_view tb = source_.Text(b.handle).substr(depth);
            const std::size_t n = std::min(ta.size(), tb.size());
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t ra = ranks_[static_cast<unsigned char>(ta[i])];
                const std::uint8_t rb = ranks_[static_cast<unsigned char>(tb[i])];
                if (ra != rb) return ra < rb ? -1 : 1;
            }
            return ta.size() < tb.size() ? -1 : (ta.size() > tb.size() ? 1 : 0);
        };
        std::sort(lo, hi, [&](const Item& a, const Item& b) {
            const int r = tailOrder(a, b);
            return r != 0 ? r < 0 : a.handle < b.handle;
        });
        for (Item* run = lo; run != hi && !wrong_;) {
            Item* end = run + 1;
            while (end != hi && tailOrder(*run, *end) == 0) ++end;
            Keep(run, end);
            run = end;
        }
    }

    // [first, last) are texts alike in every rank, the first found first: the first is kept.
    // Written over items already done, which lie at or before `first`.
    void Keep(Item* first, Item* last)
    {
        if (!collation_.ranksExact) {
            const std::string_view head = source_.Text(first->handle);
            if (kept_ > 0 && Compare(source_.Text(items_[kept_ - 1].handle), head) >= 0)
                wrong_ = true;
            for (Item* it = first + 1; it != last && !wrong_; ++it)
                if (Compare(head, source_.Text(it->handle)) != 0) wrong_ = true;
        }
        items_[kept_++].handle = first->handle;
    }

    // CompareNoCase for texts of printable ASCII, without keys.
    int Compare(std::string_view a, std::string_view b)
    {
        a16_.assign(a.begin(), a.end());
        b16_.assign(b.begin(), b.end());
        const int r = collation_.collator.compare(QStringView(a16_), QStringView(b16_));
        return r != 0 ? r : CompareFoldedAscii(a, b);
    }

    // How many texts ahead of the one read the source is told of the next to read.
    static constexpr std::size_t kAhead = 8;
    // How far into the texts the sort goes eight bytes at a time (a URL text goes no further).
    static constexpr std::size_t kDeepest = 4096;

    const TextSource& source_;
    Collation& collation_;
    const std::array<std::uint8_t, 256>& ranks_;
    Item* items_ = nullptr;
    std::size_t kept_ = 0;
    bool wrong_ = false;
    std::u16string a16_, b16_;
};

} // namespace

void SortUniqueNoCase(const TextSource& source, const std::function<void(std::uint64_t)>& onKept)
{
    if (RankSort(source, RankedCollation()).Run(onKept)) return;
    // A key for each text, as for a list of strings.
    std::vector<std::uint64_t> handles;
    handles.reserve(source.Count());
    source.ForEach([&](std::uint64_t h) { handles.push_back(h); });
    std::vector<NoCaseKey> keys;
    keys.reserve(handles.size());
    for (const std::uint64_t h : handles) keys.emplace_back(source.Text(h));
    std::vector<std::size_t> order(handles.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto compare = [&](std::size_t a, std::size_t b) {
        return CompareNoCase(keys[a], source.Text(handles[a]), keys[b], source.Text(handles[b]));
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
    std::size_t last = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && compare(last, order[i]) == 0) continue;
        last = order[i];
        onKept(handles[last]);
    }
}

std::vector<std::string> SortUniqueNoCase(std::vector<std::string> texts)
{
    std::vector<NoCaseKey> keys;
    keys.reserve(texts.size());
    for (const std::string& t : texts) keys.emplace_back(t);
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so among equal texts the one found first leads its group and is the one kept.
    const auto compare = [&](std::size_t a, std::size_t b) {
        return CompareNoCase(keys[a], texts[a], keys[b], texts[b]);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
    // Kept first, moved out only at the end: a kept text is compared with those after it.
    std::vector<std::size_t> kept;
    for (std::size_t i : order)
        if (kept.empty() || compare(kept.back(), i) != 0) kept.push_back(i);
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (std::size_t i : kept) out.push_back(std::move(texts[i]));
    return out;
}

} // namespace ferret
