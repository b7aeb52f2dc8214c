/*
 * Converts between UTF-8 bytes and code points. Decoding never rejects its input: it takes the
 * length from the lead byte, gathers six bits from each continuation byte and puts U+FFFD where
 * the bytes are ill-formed. Encoding makes no such check, so the caller must pass valid code
 * points.
 */
#include "base/unicode.hpp"

namespace vesko::base {

std::u32string decode_utf8(std::string_view bytes) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::u32string out;
    // A byte yields at most one code point, so this capacity is never outgrown.
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t cp = 0;
        // Only the second byte needs narrower bounds. After E0 or F0 a low one would spell a value
        // that fits a shorter form, and after F4 a high one would pass U+10FFFF.
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall through to the replacement
        // branch.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            if (b == 0xE0) lower = 0xA0;
            if (b == 0xED) upper = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            if (b == 0xF0) lower = 0x90;
            if (b == 0xF4) upper = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // A maximal valid prefix of a sequence is replaced by one U+FFFD, as the Encoding
        // Standard does.
        std::size_t k = 1;
        bool ok = true;
        for (; k < length; ++k) {
            if (i + k >= n) {
                ok = false;
                break;
            }
            unsigned char cb = byte(i + k);
            unsigned char lo = k == 1 ? lower : 0x80;
            unsigned char hi = k == 1 ? upper : 0xBF;
            if (cb < lo || cb > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(kReplacement);
            // k counts the lead and the continuation bytes accepted, so the offending byte is read
            // again as a lead: E2 82 41 gives U+FFFD and then 'A'.
            i += k;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

void append_utf8(char32_t c, std::string& out) {
    // The limits pick the shortest form: U+20AC takes three bytes, E2 82 AC.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(c, out);
    return out;
}

}  // namespace vesko::base
