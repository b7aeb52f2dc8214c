/*
 * Converts between bytes and padded base64 text, working in groups of three bytes and four
 * characters that pass through a 24-bit value. Both encode overloads end in base64_append, which
 * extends the caller's string. Decoding looks characters up in a reverse table built from the same
 * alphabet at compile time, and stops at the first fault with a message giving its cause.
 */
#include "base/base64.hpp"

#include "base/strings.hpp"

#include <array>

namespace vesko::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet map to -1, '=' among them, so the decoder must handle padding before
// its lookup.
constexpr std::array<std::int8_t, 256> make_reverse() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kReverse = make_reverse();

// Quotes printable ASCII; spaces, control bytes and non-ASCII bytes appear in hex, so a newline
// reads as "byte 0x0a".
std::string describe(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return str_cat('\'', c, '\'');
    static constexpr char kHex[] = "0123456789abcdef";
    return str_cat("byte 0x", kHex[u >> 4], kHex[u & 15]);
}

}  // namespace

void base64_append(std::string& out, std::span<const std::uint8_t> bytes) {
    // Sized once and written through a pointer: the bridge encodes whole response bodies here.
    const std::size_t at = out.size();
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.resize(at + (bytes.size() + 2) / 3 * 4);
    char* to = out.data() + at;
    const std::uint8_t* from = bytes.data();
    const std::uint8_t* whole_end = from + bytes.size() / 3 * 3;
    for (; from != whole_end; from += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
        std::uint32_t v = (std::uint32_t{from[0]} << 16) | (std::uint32_t{from[1]} << 8) | from[2];
        to[0] = kAlphabet[(v >> 18) & 63];
        to[1] = kAlphabet[(v >> 12) & 63];
        to[2] = kAlphabet[(v >> 6) & 63];
        to[3] = kAlphabet[v & 63];
        to += 4;
    }
    std::size_t rest = bytes.size() % 3;
    if (rest == 0) return;
    // The missing bytes stay zero, as base64_decode demands of unused bits: "M" alone gives
    // "TQ==".
    std::uint32_t v = std::uint32_t{from[0]} << 16;
    if (rest == 2) v |= std::uint32_t{from[1]} << 8;
    to[0] = kAlphabet[(v >> 18) & 63];
    to[1] = kAlphabet[(v >> 12) & 63];
    to[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    to[3] = '=';
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::unexpected(str_cat("invalid base64 length ", text.size(), " (not a multiple of 4)"));
    std::size_t padding = 0;
    // A non-empty text has at least four characters here, so size() - 2 is in range.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Rejects '=' before the counted padding: "A===" counts two, so the one at index 1
                // fails.
                if (!last || j < 4 - padding) return std::unexpected(str_cat("invalid base64 padding at offset ", i + j));
                v <<= 6;
                continue;
            }
            std::int8_t d = kReverse[static_cast<unsigned char>(c)];
            if (d < 0) return std::unexpected(str_cat("invalid base64 character ", describe(c), " at offset ", i + j));
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (last && padding == 2) {
            // "TR==" leaves 0x1000 here and is refused, so only "TQ==" decodes to "M".
            if ((v & 0xFFFF) != 0) return std::unexpected("invalid base64: non-zero trailing bits");
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (last && padding == 1) {
            if ((v & 0xFF) != 0) return std::unexpected("invalid base64: non-zero trailing bits");
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace vesko::base
