// The hashed text store of the URL lister: each distinct text held once, byte for byte, in large
// blocks, with an index that answers "seen before?". Internal to scan/.
#pragma once

#include "base/TextCompare.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ferret {

// The texts found so far, each stored once, byte for byte. The bytes lie one after another in
// chunks, each text after two bytes of its length, so that a text costs its length plus two,
// and a text's handle is where it starts: handles grow in order of discovery. Chunks begin at
// 64 KiB, so that a short list stays small, and double up to 1 MiB. An open-addressing index
// over the handles answers "seen before?" with one probe in the common case; it is rebuilt
// from the chunks when it grows, so it keeps no more than a few bits of each hash.
class FoundTexts : public TextSource
{
public:
    // A handle is the chunk's number above the position in it, which takes kChunkBits.
    static constexpr unsigned kChunkBits = 20;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
    static constexpr std::size_t kFirstChunkSize = std::size_t{1} << 16;

    // Adds `text` unless the very same bytes were added before. Requires text.size() < 65536.
    void Add(std::string_view text) { Add(text, Hash(text)); }

    // The hash that Add needs, with the index slot where its search starts fetched into the cache
    // meanwhile: texts hashed in a row, then added in a row, wait for memory once, not once each.
    std::uint64_t Hash(std::string_view text) const
    {
        const std::uint64_t h = std::hash<std::string_view>{}(text);
        if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask_]);
        return h;
    }

    // Add for a text whose hash `h` is known.
    void Add(std::string_view text, std::uint64_t h) { Insert(text, h); }

    // Add that says whether the text was new: true when it was added now.
    bool Insert(std::string_view text, std::uint64_t h)
    {
        if (count_ * 2 >= slots_.size()) Grow();
        const std::uint64_t tag = (h >> kHandleBits) << kHandleBits;
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) {
                slots_[i] = tag | (Append(text) + 1);
                ++count_;
                return true;
            }
            if ((slot & ~kHandleMask) == tag && Text((slot & kHandleMask) - 1) == text)
                return false;
        }
    }

    // Frees the index; Add may not be called after this.
    void CloseIndex() { std::vector<std::uint64_t>().swap(slots_); }

    std::size_t Count() const override { return count_; }
    void ForEach(const std::function<void(std::uint64_t)>& each) const override
    {
        for (std::size_t c = 0; c < chunks_.size(); ++c)
            for (std::size_t at = 0; at < used_[c];) {
                each((std::uint64_t{c} << kChunkBits) | at);
                at += 2 + Length(chunks_[c].get() + at);
            }
    }
    void WillRead(std::uint64_t handle) const override { __builtin_prefetch(Where(handle)); }
    std::string_view Text(std::uint64_t handle) const override
    {
        const char* p = Where(handle);
        return {p + 2, Length(p)};
    }

private:
    // A slot holds 1 + the handle in its low bits and the top of the text's hash above them;
    // 0 is an empty slot. 40 bits of handle give room for a terabyte of texts.
    static constexpr unsigned kHandleBits = 40;
    static constexpr std::uint64_t kHandleMask = (std::uint64_t{1} << kHandleBits) - 1;

    const char* Where(std::uint64_t handle) const
    {
        return chunks_[handle >> kChunkBits].get() + (handle & (kChunkSize - 1));
    }

    static std::size_t Length(const char* p)
    {
        return static_cast<unsigned char>(p[0]) | std::size_t{static_cast<unsigned char>(p[1])}
                                                      << 8;
    }

    std::uint64_t Append(std::string_view text)
    {
        if (chunks_.empty() || sizes_.back() - used_.back() < text.size() + 2) {
            const std::size_t grown =
                std::min(kChunkSize, kFirstChunkSize << std::min<std::size_t>(chunks_.size(), 4));
            const std::size_t size = std::max(grown, text.size() + 2);
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            sizes_.push_back(size);
            used_.push_back(0);
        }
        char* p = chunks_.back().get() + used_.back();
        p[0] = static_cast<char>(text.size() & 0xFF);
        p[1] = static_cast<char>(text.size() >> 8);
        std::memcpy(p + 2, text.data(), text.size());
        const std::uint64_t handle =
            (std::uint64_t{chunks_.size() - 1} << kChunkBits) | used_.back();
        used_.back() += text.size() + 2;
        return handle;
    }

    void Grow()
    {
        // The old index goes first: it is rebuilt from the texts, which hold all it held.
        std::vector<std::uint64_t>().swap(slots_);
        std::size_t size = 64;
        while (size < count_ * 4) size *= 2;
        slots_.assign(size, 0);
        mask_ = size - 1;
        ForEach([&](std::uint64_t handle) {
            const std::uint64_t h = std::hash<std::string_view>{}(Text(handle));
            std::size_t i = h & mask_;
            while (slots_[i] != 0) i = (i + 1) & mask_;
            slots_[i] = ((h >> kHandleBits) << kHandleBits) | (handle + 1);
        });
    }

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::size_t> sizes_; // bytes in each chunk
    std::vector<std::size_t> used_;  // bytes used in each chunk
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

} // namespace ferret
