// Domain-to-ASCII for the URL parser: a reduced form of UTS 46 processing (non-transitional,
// no STD3 rules, no DNS length check) without the Unicode mapping table.
//
// What is covered: ASCII labels (lower-casing; "xn--" labels must decode as Punycode to a
// non-ASCII label of valid code points), the ignored format characters, Unicode spaces (mapped
// to U+0020, which the host parser then forbids), the ideographic full stops, full-width ASCII,
// simple case folding of Latin-1, Latin Extended-A, Latin Extended Additional, Greek, Cyrillic
// and Armenian, the disallowed classes (C1 controls, non-characters, U+FFFD, private use, bidi
// and line controls, tags), and Punycode encoding of non-ASCII labels.
//
// What is not: NFC normalisation, the bidi rule, the joiner context rules (U+200C and U+200D
// are refused), and the many compatibility mappings of the full table. Code points from blocks
// where the table would remap are refused with an error rather than passed on unmapped.

#include <cstdint>
#include <string>

#include "base/unicode.hpp"
#include "base/url.hpp"

namespace vesko::base {
namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
constexpr std::uint64_t kMaxInt = 0xFFFFFFFF;

std::uint32_t adapt(std::uint64_t delta, std::uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return static_cast<std::uint32_t>(k + (kBase - kTMin + 1) * delta / (delta + kSkew));
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::uint32_t> decode_digit(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
    return std::nullopt;
}

enum class Kind { valid, ignored, mapped, disallowed, unsupported };

struct Mapping {
    Kind kind;
    char32_t to = 0;
};

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Blocks in which the full mapping table changes code points (compatibility forms, capitals of
// scripts not folded here). They are refused so that no host is ever produced from a guess.
bool needs_full_table(char32_t c) {
    return c == 0xA8 || c == 0xAF || c == 0xB4 || c == 0xB8 || in(c, 0xBC, 0xBE) || c == 0x130 || c == 0x149 ||
           in(c, 0x180, 0x24F) || in(c, 0x340, 0x345) || in(c, 0x370, 0x37F) || in(c, 0x3CF, 0x3FF) ||
           in(c, 0x4C0, 0x52F) || c == 0x587 || in(c, 0x10A0, 0x10CF) || in(c, 0x13F8, 0x13FD) ||
           in(c, 0x1D2C, 0x1DBF) || in(c, 0x1E96, 0x1E9F) || in(c, 0x1F00, 0x1FFF) || in(c, 0x2070, 0x24FF) ||
           in(c, 0x2C00, 0x2C2F) || in(c, 0x2C60, 0x2C7F) || in(c, 0x2F00, 0x2FDF) || in(c, 0x3200, 0x33FF) ||
           in(c, 0xA640, 0xA69F) || in(c, 0xA720, 0xA7FF) || in(c, 0xF900, 0xFAFF) || in(c, 0xFB00, 0xFDCF) ||
           in(c, 0xFDF0, 0xFDFF) || in(c, 0xFE10, 0xFE6F) || in(c, 0xFE70, 0xFEFE) || in(c, 0xFF5F, 0xFFEF) ||
           in(c, 0x10400, 0x104FF) || in(c, 0x1D400, 0x1D7FF) || in(c, 0x1E900, 0x1E921) || in(c, 0x1F100, 0x1F2FF);
}

Mapping map_code_point(char32_t c) {
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') return {Kind::mapped, c + 0x20};
        return {Kind::valid};
    }
    if (c == 0xAD || c == 0x34F || in(c, 0x180B, 0x180F) || c == 0x200B || c == 0x2060 || in(c, 0xFE00, 0xFE0F) ||
        c == 0xFEFF)
        return {Kind::ignored};
    if (c == 0xA0 || c == 0x1680 || in(c, 0x2000, 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000)
        return {Kind::mapped, U' '};
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) return {Kind::mapped, U'.'};
    if (in(c, 0xFF01, 0xFF5E)) {
        char32_t ascii = c - 0xFEE0;
        return {Kind::mapped, ascii >= 'A' && ascii <= 'Z' ? ascii + 0x20 : ascii};
    }
    if (in(c, 0x80, 0x9F) || in(c, 0xD800, 0xDFFF) || in(c, 0xFDD0, 0xFDEF) || (c & 0xFFFE) == 0xFFFE ||
        in(c, 0xFFF9, 0xFFFD) || in(c, 0xE000, 0xF8FF) || c >= 0xE0000 || in(c, 0x200C, 0x200F) ||
        in(c, 0x2028, 0x202E) || in(c, 0x2061, 0x206F) || in(c, 0x40000, 0xDFFFF) || c > 0x10FFFF)
        return {Kind::disallowed};
    // Simple case folding and the few Latin-1 compatibility letters.
    if (c == 0xAA) return {Kind::mapped, U'a'};
    if (c == 0xBA) return {Kind::mapped, U'o'};
    if (c == 0xB2) return {Kind::mapped, U'2'};
    if (c == 0xB3) return {Kind::mapped, U'3'};
    if (c == 0xB9) return {Kind::mapped, U'1'};
    if (c == 0xB5) return {Kind::mapped, 0x3BC};
    if (in(c, 0xC0, 0xDE) && c != 0xD7) return {Kind::mapped, c + 0x20};
    if (in(c, 0x100, 0x137) || in(c, 0x14A, 0x177)) return (c % 2 == 0) ? Mapping{Kind::mapped, c + 1} : Mapping{Kind::valid};
    if (in(c, 0x139, 0x148) || in(c, 0x179, 0x17E)) return (c % 2 == 1) ? Mapping{Kind::mapped, c + 1} : Mapping{Kind::valid};
    if (c == 0x178) return {Kind::mapped, 0xFF};
    if (c == 0x17F) return {Kind::mapped, U's'};
    if (in(c, 0x391, 0x3A1) || in(c, 0x3A3, 0x3AB)) return {Kind::mapped, c + 0x20};
    if (c == 0x386) return {Kind::mapped, 0x3AC};
    if (in(c, 0x388, 0x38A)) return {Kind::mapped, c + 0x25};
    if (c == 0x38C) return {Kind::mapped, 0x3CC};
    if (in(c, 0x38E, 0x38F)) return {Kind::mapped, c + 0x3F};
    if (in(c, 0x400, 0x40F)) return {Kind::mapped, c + 0x50};
    if (in(c, 0x410, 0x42F)) return {Kind::mapped, c + 0x20};
    if (in(c, 0x460, 0x481) || in(c, 0x48A, 0x4BF)) return (c % 2 == 0) ? Mapping{Kind::mapped, c + 1} : Mapping{Kind::valid};
    if (in(c, 0x531, 0x556)) return {Kind::mapped, c + 0x30};
    if (in(c, 0x1E00, 0x1E95) || in(c, 0x1EA0, 0x1EFF)) return (c % 2 == 0) ? Mapping{Kind::mapped, c + 1} : Mapping{Kind::valid};
    if (needs_full_table(c)) return {Kind::unsupported};
    return {Kind::valid};
}

bool is_combining_mark(char32_t c) {
    return in(c, 0x300, 0x36F) || in(c, 0x483, 0x489) || in(c, 0x591, 0x5BD) || in(c, 0x1AB0, 0x1AFF) ||
           in(c, 0x1DC0, 0x1DFF) || in(c, 0x20D0, 0x20FF) || in(c, 0xFE20, 0xFE2F);
}

bool is_ascii(std::u32string_view s) {
    for (char32_t c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

Result<std::string> punycode_encode(std::u32string_view input) {
    std::string output;
    for (char32_t c : input)
        if (c < 0x80) output.push_back(static_cast<char>(c));
    const std::uint64_t b = output.size();
    std::uint64_t h = b;
    if (b > 0) output.push_back('-');
    std::uint64_t n = kInitialN;
    std::uint64_t delta = 0;
    std::uint32_t bias = kInitialBias;
    while (h < input.size()) {
        std::uint64_t m = kMaxInt + 1;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        if ((m - n) > (kMaxInt - delta) / (h + 1)) return std::unexpected("the label is too long to encode");
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta > kMaxInt) return std::unexpected("the label is too long to encode");
            if (c == n) {
                std::uint64_t q = delta;
                for (std::uint32_t k = kBase;; k += kBase) {
                    std::uint32_t t = threshold(k, bias);
                    if (q < t) break;
                    output.push_back(encode_digit(static_cast<std::uint32_t>(t + (q - t) % (kBase - t))));
                    q = (q - t) / (kBase - t);
                }
                output.push_back(encode_digit(static_cast<std::uint32_t>(q)));
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return output;
}

Result<std::u32string> punycode_decode(std::string_view input) {
    auto invalid = [] { return std::unexpected(std::string("the label is not valid Punycode")); };
    std::u32string output;
    std::size_t basic_end = input.rfind('-');
    std::size_t pos = 0;
    if (basic_end != std::string_view::npos) {
        for (std::size_t j = 0; j < basic_end; ++j) {
            auto c = static_cast<unsigned char>(input[j]);
            if (c >= 0x80) return invalid();
            output.push_back(c);
        }
        pos = basic_end + 1;
    }
    std::uint64_t n = kInitialN;
    std::uint64_t i = 0;
    std::uint32_t bias = kInitialBias;
    while (pos < input.size()) {
        const std::uint64_t old_i = i;
        std::uint64_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (pos >= input.size()) return invalid();
            auto digit = decode_digit(input[pos++]);
            if (!digit) return invalid();
            if (*digit > (kMaxInt - i) / w) return invalid();
            i += *digit * w;
            std::uint32_t t = threshold(k, bias);
            if (*digit < t) break;
            if (w > kMaxInt / (kBase - t)) return invalid();
            w *= kBase - t;
        }
        const std::uint64_t points = output.size() + 1;
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > kMaxInt - n) return invalid();
        n += i / points;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return invalid();
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

Result<std::string> domain_to_ascii(std::u32string_view domain) {
    // Fast path: ASCII without Punycode labels only needs lower-casing.
    if (is_ascii(domain)) {
        std::string lower;
        lower.reserve(domain.size());
        for (char32_t c : domain) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
        const bool has_punycode_label = lower.starts_with("xn--") || lower.find(".xn--") != std::string::npos;
        if (!has_punycode_label) {
            if (lower.empty()) return std::unexpected("the host is empty");
            return lower;
        }
    }
    // Map.
    std::u32string mapped;
    mapped.reserve(domain.size());
    for (char32_t c : domain) {
        Mapping m = map_code_point(c);
        switch (m.kind) {
            case Kind::valid:
                mapped.push_back(c);
                break;
            case Kind::mapped:
                mapped.push_back(m.to);
                break;
            case Kind::ignored:
                break;
            case Kind::disallowed:
                return std::unexpected("the host holds a disallowed character");
            case Kind::unsupported:
                return std::unexpected("the host holds a character this build cannot map");
        }
    }

    // Check and convert label by label.
    std::string result;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = mapped.find(U'.', start);
        std::u32string_view label =
            std::u32string_view(mapped).substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
        if (label.size() >= 4 && label.substr(0, 4) == U"xn--") {
            std::string ascii = encode_utf8(label);
            auto decoded = punycode_decode(std::string_view(ascii).substr(4));
            if (!decoded || decoded->empty() || is_ascii(*decoded))
                return std::unexpected("the host has an invalid \"xn--\" label");
            if (is_combining_mark(decoded->front()))
                return std::unexpected("the host has an invalid \"xn--\" label");
            for (char32_t c : *decoded) {
                Mapping m = map_code_point(c);
                if (m.kind != Kind::valid || c == '.')
                    return std::unexpected("the host has an invalid \"xn--\" label");
            }
            result += ascii;
        } else if (is_ascii(label)) {
            result += encode_utf8(label);
        } else {
            if (is_combining_mark(label.front())) return std::unexpected("a host label begins with a combining mark");
            auto encoded = punycode_encode(label);
            if (!encoded) return std::unexpected(encoded.error());
            result += "xn--" + *encoded;
        }
        if (dot == std::u32string::npos) break;
        result.push_back('.');
        start = dot + 1;
    }
    if (result.empty()) return std::unexpected("the host is empty");
    return result;
}

}  // namespace vesko::base
