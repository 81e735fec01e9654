// The one comparison that orders URL lists and dictionary keys: locale-aware for the user's
// locale, ignoring letter case. Ordering and "same text" always come from it together.
#pragma once

#include <QCollatorSortKey>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// A precomputed sort key for one text (bytes read in the local 8-bit encoding). Keys order texts
// as the locale does, far faster than the texts themselves; but the locale's collation may call
// texts equal that differ in characters it ignores (NUL and other controls), so "the same text"
// needs the texts too: see the four-argument CompareNoCase.
class NoCaseKey
{
public:
    explicit NoCaseKey(std::string_view text);
    int compare(const NoCaseKey& other) const;
    bool operator<(const NoCaseKey& o) const { return compare(o) < 0; }

private:
    std::optional<QCollatorSortKey> collated_; // the locale's own key
    std::string folded_;                       // used instead in the C locale
};

// <0, 0 or >0 as a sorts before, is the same text as, or sorts after b: by the locale's
// collation ignoring case, and where that sees no difference, by the case-folded texts, so that
// only texts that differ in letter case alone are the same. One order for every byte string.
int CompareNoCase(std::string_view a, std::string_view b);
// The same from keys made of a and b, with the texts for the rare tie.
int CompareNoCase(const NoCaseKey& ka, std::string_view a, const NoCaseKey& kb, std::string_view b);

// Sorts `texts` by the comparison and drops every text equal to one before it in the given
// order, so the letter case found first survives. O(n log n).
std::vector<std::string> SortUniqueNoCase(std::vector<std::string> texts);

// Texts that their owner keeps, each named by a number (its handle), so that a long list can be
// sorted without a string or a key per text.
class TextSource
{
public:
    virtual ~TextSource() = default;
    // How many texts there are.
    virtual std::size_t Count() const = 0;
    // Calls `each` with every handle once, in ascending order.
    virtual void ForEach(const std::function<void(std::uint64_t)>& each) const = 0;
    // The bytes of one text; they stay where they are while the source lives.
    virtual std::string_view Text(std::uint64_t handle) const = 0;
    // A hint that Text(handle) will be asked soon, so that its bytes can be fetched meanwhile.
    virtual void WillRead(std::uint64_t handle) const { (void)handle; }
};

// The same sort and the same choice of texts as SortUniqueNoCase for the texts of `source`,
// where handles stand for the order found (of equal texts, the one with the smallest handle is
// kept): calls `onKept` with the handle of each text kept, in sorted order, after the sort.
// Needs 16 bytes per text and no key where every text is ASCII (printable ASCII under a
// locale's collation) and the locale orders such texts letter by letter, as the C locale and
// most others do; otherwise it also makes a sort key per text, as SortUniqueNoCase does.
void SortUniqueNoCase(const TextSource& source, const std::function<void(std::uint64_t)>& onKept);

} // namespace ferret
