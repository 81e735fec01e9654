// The one comparison that orders URL lists and dictionary keys: locale-aware for the user's
// locale, ignoring letter case. Ordering and "same text" always come from it together.
#pragma once

#include <QCollatorSortKey>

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

} // namespace ferret
