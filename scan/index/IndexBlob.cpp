#include "scan/index/IndexBlob.h"

#include <string_view>
#include <unordered_map>

namespace ferret {

namespace {

// The form, version 1:
//   version byte, varint count, then per occurrence: text, scheme (strings), offset and line
//   (zigzag varints of the difference to the previous occurrence's), varint containers and per
//   container its kind (string), a byte 0/1 for whether a member follows and the member
//   (string); the encoding (string). Last, 8 bytes: HashBytes of everything before, seeded
//   with the binding.
// A string is a varint v: v even, a new string of v/2 bytes that follow; v odd, the string
// numbered v/2 among the new strings met so far. URL texts, schemes and container kinds repeat
// a lot inside one file; each is stored once.
constexpr unsigned char kVersion = 1;
constexpr std::size_t kCheckBytes = 8;

void PutVarint(std::string& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::uint64_t Zigzag(std::uint64_t difference)
{
    const auto signedValue = static_cast<std::int64_t>(difference);
    return (difference << 1) ^ static_cast<std::uint64_t>(signedValue >> 63);
}

std::uint64_t Unzigzag(std::uint64_t value)
{
    return (value >> 1) ^ (~(value & 1) + 1);
}

// The check of a form's body bound to `binding` (taken byte by byte, lowest first).
std::uint64_t CheckOf(std::string_view body, std::uint64_t binding)
{
    char seed[8];
    for (std::size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<char>(binding >> (8 * i));
    return HashBytes(body, HashBytes(std::string_view(seed, sizeof seed)));
}

void PutCheck(std::string& out, std::uint64_t check)
{
    for (std::size_t i = 0; i < kCheckBytes; ++i)
        out.push_back(static_cast<char>(check >> (8 * i)));
}

class Writer
{
public:
    explicit Writer(std::string& out) : out_(out) {}
    void String(std::string_view text)
    {
        const auto [at, added] = numbers_.try_emplace(text, numbers_.size());
        if (!added) {
            PutVarint(out_, (static_cast<std::uint64_t>(at->second) << 1) | 1);
            return;
        }
        PutVarint(out_, static_cast<std::uint64_t>(text.size()) << 1);
        out_.append(text);
    }

private:
    std::string& out_;
    std::unordered_map<std::string_view, std::size_t> numbers_;
};

class Reader
{
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Varint(std::uint64_t& value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= bytes_.size()) return false;
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            if (shift == 63 && byte > 1) return false; // more than 64 bits
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return true;
        }
        return false;
    }
    bool Byte(unsigned char& value)
    {
        if (at_ >= bytes_.size()) return false;
        value = static_cast<unsigned char>(bytes_[at_++]);
        return true;
    }
    bool String(std::string& out)
    {
        std::uint64_t code = 0;
        if (!Varint(code)) return false;
        const std::uint64_t n = code >> 1;
        if (code & 1) {
            if (n >= strings_.size()) return false;
            out.assign(strings_[n]);
            return true;
        }
        if (n > bytes_.size() - at_) return false;
        strings_.push_back(bytes_.substr(at_, n));
        at_ += n;
        out.assign(strings_.back());
        return true;
    }
    std::size_t Left() const { return bytes_.size() - at_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    std::vector<std::string_view> strings_;
};

bool DecodeBody(std::string_view body, std::vector<UrlOccurrence>& out)
{
    Reader in(body);
    unsigned char version = 0;
    std::uint64_t count = 0;
    if (!in.Byte(version) || version != kVersion || !in.Varint(count)) return false;
    // Every occurrence takes at least six bytes: no count can ask for more than the bytes hold.
    if (count > in.Left() / 6) return false;
    out.resize(count);
    std::uint64_t offset = 0, line = 0;
    for (UrlOccurrence& o : out) {
        std::uint64_t offsetStep = 0, lineStep = 0, containers = 0;
        if (!in.String(o.text) || !in.String(o.scheme) || !in.Varint(offsetStep) ||
            !in.Varint(lineStep) || !in.Varint(containers) || containers > in.Left() / 2)
            return false;
        offset += Unzigzag(offsetStep);
        line += Unzigzag(lineStep);
        o.offset = offset;
        o.line = line;
        o.containers.resize(containers);
        for (ContainerStep& step : o.containers) {
            unsigned char hasMember = 0;
            if (!in.String(step.kind) || !in.Byte(hasMember) || hasMember > 1) return false;
            if (hasMember && !in.String(step.member.emplace())) return false;
        }
        if (!in.String(o.encoding)) return false;
    }
    return in.Left() == 0;
}

} // namespace

std::uint64_t HashBytes(std::string_view bytes, std::uint64_t seed)
{
    std::uint64_t hash = seed;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string EncodeOccurrences(const std::vector<UrlOccurrence>& occurrences, std::uint64_t binding)
{
    std::string out;
    out.push_back(static_cast<char>(kVersion));
    PutVarint(out, occurrences.size());
    Writer strings(out);
    std::uint64_t offset = 0, line = 0;
    for (const UrlOccurrence& o : occurrences) {
        strings.String(o.text);
        strings.String(o.scheme);
        PutVarint(out, Zigzag(o.offset - offset));
        PutVarint(out, Zigzag(o.line - line));
        offset = o.offset;
        line = o.line;
        PutVarint(out, o.containers.size());
        for (const ContainerStep& step : o.containers) {
            strings.String(step.kind);
            out.push_back(step.member ? 1 : 0);
            if (step.member) strings.String(*step.member);
        }
        strings.String(o.encoding);
    }
    PutCheck(out, CheckOf(out, binding));
    return out;
}

bool DecodeOccurrences(std::string_view bytes, std::uint64_t binding,
                       std::vector<UrlOccurrence>& out)
{
    out.clear();
    if (bytes.size() < kCheckBytes) return false;
    const std::string_view body = bytes.substr(0, bytes.size() - kCheckBytes);
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < kCheckBytes; ++i)
        stored |= static_cast<std::uint64_t>(static_cast<unsigned char>(body.end()[i])) << (8 * i);
    if (stored != CheckOf(body, binding) || !DecodeBody(body, out)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace ferret
