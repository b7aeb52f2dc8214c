/*
 * Parses text into a URL record with a state machine over code points, and builds the text forms
 * back from that record. parse_url() decodes and trims the input, then walks the states, which
 * fill the record part by part and copy from the base what a relative reference leaves out. Host
 * text goes through parse_host(), which returns it already serialised. Parts are percent-encoded
 * as they are stored, so href() and the getters only join pieces. The path is either one opaque
 * string or a list of segments, and code that touches it must know which.
 */
#include "base/url.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "base/unicode.hpp"

namespace vesko::base {
namespace {

// Lies far above U+10FFFF, so no decoded code point equals it and a NUL in the text stays distinct
// from the end of the text.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char32_t c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
// The caller must have checked is_ascii_hex() first, since other characters give a meaningless
// number. 'F' is lowered to 'f' and gives 5 + 10 = 15.
int hex_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<int>(c - '0');
    return static_cast<int>(ascii_lower(c) - 'a') + 10;
}

// The percent-encode sets of the standard, as predicates over code points.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Everything outside printable ASCII is in this set, so whatever in_set() lets through fits in one
// byte.
bool in_c0_control_set(char32_t c) { return c < 0x20 || c > 0x7E; }

// Userinfo builds on path, and path and special_query build on query, so a character added to
// query reaches all of them. Fragment stands apart: it has '`' but not '#'. '%' is in none of the
// sets, so escapes already present in the text are kept and not encoded twice.
bool in_set(char32_t c, EncodeSet set) {
    if (in_c0_control_set(c)) return true;
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::special_query:
            return in_set(c, EncodeSet::query) || c == '\'';
        case EncodeSet::path:
            return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::userinfo:
            return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

void percent_encode_byte(std::uint8_t byte, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

void append_encoded(char32_t c, EncodeSet set, std::string& out) {
    if (!in_set(c, set)) {
        // The cast loses nothing, because a code point outside the set lies between 0x20 and 0x7E.
        out.push_back(static_cast<char>(c));
        return;
    }
    // Escapes are made per UTF-8 byte, so one code point can give several: U+00E9 becomes the
    // bytes C3 A9 and then %C3%A9.
    std::string bytes;
    append_utf8(c, bytes);
    for (char b : bytes) percent_encode_byte(static_cast<std::uint8_t>(b), out);
}

std::string encode_all(std::u32string_view text, EncodeSet set) {
    std::string out;
    for (char32_t c : text) append_encoded(c, set, out);
    return out;
}

// Makes one pass, so its own output is not decoded again: %2541 gives %41. A '%' without two hex
// digits after it is copied as it stands. The bytes that come out need not be valid UTF-8, which
// is why parse_host() decodes them with replacement.
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex(static_cast<unsigned char>(input[i + 1])) &&
            is_ascii_hex(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(input[i + 2]))));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// A '%' is refused here but not in an opaque host, which keeps its escapes.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || (c <= 0x1F) || c == '%' || c == 0x7F;
}

// --- IPv4 -----------------------------------------------------------------------------------

// The IPv4 number parser; nullopt is failure. Values saturate above 2^32 so overflow cannot wrap.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix picks the radix: "0x10" is 16, "010" is 8 and "10" is 10.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    // "0x" with nothing after it counts as zero. A plain "0" gets here too, its only digit having
    // been taken as the octal prefix.
    if (input.empty()) return 0;
    std::uint64_t value = 0;
    // Clamping here bounds the next step by 2^40 * 16 + 15, well inside 64 bits, while a clamped
    // value still exceeds the widest limit in parse_ipv4(), which is 2^32.
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    for (char ch : input) {
        auto c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (radix == 10 && is_ascii_digit(c)) {
            digit = c - '0';
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = std::min(kCap, value * radix + digit);
    }
    return value;
}

// The result is never empty, which the callers rely on when they use back(): "" gives one empty
// part, and "a." gives "a" and "". The parts are views into the text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Looks at the last label only, ignoring one trailing dot, to decide whether parse_host() must
// treat the name as an IPv4 address. "1.2.3.4." and "a.0x10" both count, so the second is then
// refused as a malformed address and not accepted as a domain.
bool ends_in_a_number(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // Digits alone are enough, even where the number parser would refuse them: "09" is not octal,
    // yet "a.09" has to fail as an address and must not pass as a domain.
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, each in its own radix. The parts before the last are one byte each,
// and the last one fills all the bytes that remain.
Result<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected("an IPv4 address has more than four parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::unexpected("an IPv4 address part is not a number");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::unexpected("an IPv4 address part is out of range");
    // With two parts the last may take 8 * 3 = 24 bits, so "127.1" becomes (127 << 24) + 1, which
    // is 127.0.0.1. With four parts it has 8 bits, and with one part all 32.
    std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::unexpected("an IPv4 address part is out of range");
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i != 0) out.push_back('.');
    }
    return out;
}

// --- IPv6 -----------------------------------------------------------------------------------

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
    // Groups that are not written stay zero, which the compressed run depends on. Four hex digits
    // or two decimal parts give at most 0xFFFF, so the narrowing at the end loses nothing.
    std::array<std::uint32_t, 8> address{};
    std::size_t group = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end gives kEof, so the code below can look ahead without checking the
    // length.
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
    auto fail = [](const char* why) { return std::unexpected(std::string(why)); };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail("an IPv6 address cannot start with a single ':'");
        p += 2;
        // A leading "::" stands for at least one group, so group 0 stays zero and compress becomes
        // 1.
        ++group;
        compress = group;
    }
    while (at(p) != kEof) {
        // Has to come before anything is stored, as it keeps group a valid index into address.
        if (group == 8) return fail("an IPv6 address has too many groups");
        if (at(p) == ':') {
            if (compress) return fail("an IPv6 address can be compressed only once");
            ++p;
            ++group;
            compress = group;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return fail("an IPv4 part of an IPv6 address is empty");
            // The digits just read as hex begin a decimal part, so step back and read them again
            // in base ten.
            p -= length;
            // The four decimal parts fill two groups, so at most six groups may come before them.
            if (group > 6) return fail("an IPv4 part of an IPv6 address comes too late");
            int numbers_seen = 0;
            while (at(p) != kEof) {
                std::optional<std::uint32_t> ipv4_part;
                // Parts after the first need a '.' before them. A dot after the fourth part is
                // refused here, so the loop cannot store a fifth.
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return fail("an IPv4 part of an IPv6 address is malformed");
                }
                if (!is_ascii_digit(at(p))) return fail("an IPv4 part of an IPv6 address is malformed");
                while (is_ascii_digit(at(p))) {
                    std::uint32_t number = at(p) - '0';
                    // A single 0 is a valid part, but a further digit after it makes the 0 a
                    // leading zero. The range test runs at each digit, so the number cannot grow
                    // far enough to overflow.
                    if (!ipv4_part)
                        ipv4_part = number;
                    else if (*ipv4_part == 0)
                        return fail("an IPv4 part of an IPv6 address has a leading zero");
                    else
                        ipv4_part = *ipv4_part * 10 + number;
                    if (*ipv4_part > 255) return fail("an IPv4 part of an IPv6 address is out of range");
                    ++p;
                }
                address[group] = address[group] * 0x100 + *ipv4_part;
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++group;
            }
            if (numbers_seen != 4) return fail("an IPv4 part of an IPv6 address is too short");
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == kEof) return fail("an IPv6 address cannot end with a single ':'");
        } else if (at(p) != kEof) {
            return fail("an IPv6 address holds an unexpected character");
        }
        address[group] = value;
        ++group;
    }
    if (compress) {
        // Moves the groups read after "::" to the end, last one first, leaving zeros between.
        // "1::2" has stored 1 at index 0 and 2 at index 2, with compress 2 and group 3, so swaps
        // is 1 and index 2 trades places with index 7.
        std::size_t swaps = group - *compress;
        group = 7;
        while (group != 0 && swaps > 0) {
            std::swap(address[group], address[*compress + swaps - 1]);
            --group;
            --swaps;
        }
    } else if (group != 8) {
        return fail("an IPv6 address has too few groups");
    }
    std::array<std::uint16_t, 8> result{};
    for (std::size_t i = 0; i < 8; ++i) result[i] = static_cast<std::uint16_t>(address[i]);
    return result;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero groups is compressed.
    std::optional<std::size_t> compress;
    // Starting at 1 leaves a lone zero group written out, and the strict comparison below keeps
    // the first of two equally long runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        // Skips the rest of the compressed run. The first non-zero group ends the skipping, so
        // later zero groups are written as usual.
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            // An earlier group has already written its own ':', so one more completes the "::". At
            // index 0 there is none, so both are written: 1 followed by six zero groups and 2
            // gives "1::2".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string group;
        std::uint16_t v = address[i];
        // Runs at least once, so a zero group outside the run gives "0". Digits go in at the front
        // and stop when v is used up, which leaves no leading zeros: 0x00A0 gives "a0".
        do {
            group.insert(group.begin(), kHex[v & 0xF]);
            v = static_cast<std::uint16_t>(v >> 4);
        } while (v != 0);
        out += group;
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// --- Path helpers ---------------------------------------------------------------------------

bool is_windows_drive_letter(std::u32string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// The letter must be followed by the end or a delimiter: "C:/x" and "C|" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char32_t c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(static_cast<unsigned char>(x)) == ascii_lower(static_cast<unsigned char>(y));
           });
}
// The path state keeps escapes as written, so an encoded dot has to be recognised in its escaped
// form, with 'e' in either case.
bool is_single_dot(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }
bool is_double_dot(std::string_view s) {
    return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

// Throws std::bad_variant_access when the path is opaque, so it may be used only where the states
// guarantee a list.
std::vector<std::string>& segments(UrlRecord& url) { return std::get<std::vector<std::string>>(url.path); }

void shorten_path(UrlRecord& url) {
    auto& path = segments(url);
    if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
}

enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
           scheme == "wss";
}

// Has no port for "file" or an unknown scheme. The nullopt then equals no port number, so
// parse_url() keeps whatever port such a URL gives.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "ftp") return 21;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

// Tries the forms in a fixed order: a leading '[' means IPv6 whatever the scheme, then an opaque
// host is checked and encoded, and only what remains is treated as a domain or an IPv4 address.
// The returned text is in its final form, with the brackets around an IPv6 address included.
Result<ParsedHost> parse_host(std::string_view input, bool opaque) {
    std::u32string cps = decode_utf8(input);
    if (!cps.empty() && cps.front() == '[') {
        if (cps.back() != ']' || cps.size() < 2) return std::unexpected("an IPv6 address is not closed by ']'");
        auto address = parse_ipv6(std::u32string_view(cps).substr(1, cps.size() - 2));
        if (!address) return std::unexpected(address.error());
        return ParsedHost{HostKind::ipv6, serialize_ipv6(*address)};
    }
    if (opaque) {
        for (char32_t c : cps)
            if (is_forbidden_host_code_point(c)) return std::unexpected("the host holds a forbidden character");
        // An empty host is acceptable here, while on the domain path below it is an error.
        return ParsedHost{cps.empty() ? HostKind::empty : HostKind::opaque, encode_all(cps, EncodeSet::c0_control)};
    }
    if (cps.empty()) return std::unexpected("the host is empty");
    // Starts again from the raw bytes, because escapes stand for bytes and not for code points:
    // %C3%A9 has to be joined before it can be read as U+00E9.
    std::u32string domain = decode_utf8(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::unexpected(ascii.error());
    for (unsigned char c : *ascii)
        if (is_forbidden_domain_code_point(c)) return std::unexpected("the host holds a forbidden character");
    // Tested on the converted name and not on the raw text, so a digit written as %31 counts as
    // '1'.
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return std::unexpected(address.error());
        return ParsedHost{HostKind::ipv4, serialize_ipv4(*address)};
    }
    return ParsedHost{HostKind::domain, *ascii};
}

// The base may be null, which is enough for absolute URLs. It is only read, and what the result
// needs from it is copied, so the result does not refer to it. The first error ends parsing, and
// the caller then gets the message without a partly filled record.
Result<Url> parse_url(std::string_view raw_input, const Url* base_url) {
    const UrlRecord* base = base_url != nullptr ? &base_url->record : nullptr;
    std::u32string input = decode_utf8(raw_input);
    // Leading and trailing C0 controls and spaces are dropped; tabs and newlines anywhere.
    auto is_c0_or_space = [](char32_t c) { return c <= 0x20; };
    auto first = std::find_if_not(input.begin(), input.end(), is_c0_or_space);
    // The backward search stops at first, so text made only of controls and spaces gives last ==
    // first and an empty input.
    auto last = std::find_if_not(input.rbegin(), std::make_reverse_iterator(first), is_c0_or_space).base();
    std::u32string in;
    in.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it < last; ++it)
        if (*it != '\t' && *it != '\n' && *it != '\r') in.push_back(*it);

    // Signed, because the states step p backwards and it can reach -1.
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    auto at = [&](std::ptrdiff_t i) { return i >= 0 && i < n ? in[static_cast<std::size_t>(i)] : kEof; };
    auto remaining_starts_with = [&](std::ptrdiff_t p, char32_t c) { return at(p + 1) == c && p + 1 < n; };
    auto fail = [](std::string why) -> Result<Url> { return std::unexpected(std::move(why)); };

    Url result;
    UrlRecord& url = result.record;
    State state = State::scheme_start;
    std::u32string buffer;
    std::string segment;  // the path state's buffer, already percent-encoded
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // Whether the scheme is special is asked for nearly every code point; keep it at hand.
    bool special_scheme = false;
    auto special = [&] { return special_scheme; };
    // A scheme change has to go through here, or special_scheme would no longer agree with
    // url.scheme.
    auto set_scheme = [&](std::string scheme) {
        url.scheme = std::move(scheme);
        special_scheme = is_special_scheme(url.scheme);
    };
    auto base_has_opaque_path = [&] { return std::holds_alternative<std::string>(base->path); };

    // Steps several states take alike.
    auto start_query = [&] {
        // Present but empty is not the same as absent: it records the '?' itself, so href() writes
        // it back even when nothing follows it. The fragment works the same way with '#'.
        url.query = std::string();
        state = State::query;
    };
    auto start_fragment = [&] {
        url.fragment = std::string();
        state = State::fragment;
    };
    // Where the authority, host and port states end: the path, query or fragment begins.
    auto ends_authority = [&](char32_t c) {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    };
    // A relative reference without an authority of its own keeps the base's.
    auto copy_base_authority = [&] {
        url.username = base->username;
        url.password = base->password;
        url.host = base->host;
        url.host_kind = base->host_kind;
        url.port = base->port;
    };
    auto set_empty_host = [&] {
        url.host = std::string();
        url.host_kind = HostKind::empty;
    };
    // The host state's buffer, parsed and made url's host.
    auto take_host_from_buffer = [&]() -> Result<void> {
        // Parsed as opaque exactly when the scheme is not special, so the scheme must be set
        // before this is called.
        auto host = parse_host(encode_utf8(buffer), !special());
        if (!host) return std::unexpected(host.error());
        url.host = std::move(host->text);
        url.host_kind = host->kind;
        buffer.clear();
        return {};
    };
    auto rest_starts_with_windows_drive_letter = [&](std::ptrdiff_t p) {
        return starts_with_windows_drive_letter(std::u32string_view(in).substr(static_cast<std::size_t>(p)));
    };

    // Each turn hands one code point to the current state, and p advances after it. A state that
    // does --p passes the same code point on to the next state. The end of the text is handed out
    // as kEof at p == n, and the loop stops only when a state leaves p there, so a state that
    // steps back from the end gets its successor run as well.
    for (std::ptrdiff_t p = 0;; ++p) {
        const char32_t c = at(p);
        switch (state) {
            case State::scheme_start:
                if (is_ascii_alpha(c)) {
                    buffer.push_back(ascii_lower(c));
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    --p;
                }
                break;

            case State::scheme:
                if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(ascii_lower(c));
                } else if (c == ':') {
                    set_scheme(encode_utf8(buffer));
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::file;
                    } else if (special() && base != nullptr && base->scheme == url.scheme) {
                        state = State::special_relative_or_authority;
                    } else if (special()) {
                        state = State::special_authority_slashes;
                    } else if (remaining_starts_with(p, '/')) {
                        state = State::path_or_authority;
                        // Skips the first slash, so the next state sees what follows it: a second
                        // slash means an authority, anything else a path.
                        ++p;
                    } else {
                        // Switches the path from the list to a string. From here segments() would
                        // throw, and only the opaque path, query and fragment states may follow.
                        url.path = std::string();
                        state = State::opaque_path;
                    }
                } else {
                    buffer.clear();
                    state = State::no_scheme;
                    // There was no scheme after all, as in "a/b". The loop's increment turns -1
                    // into 0, so the text is read again from its start.
                    p = -1;
                }
                break;

            case State::no_scheme:
                // The null test must stay first, since the lambda reads through base. An opaque
                // base has no segments to resolve against, so it takes nothing but a fragment.
                if (base == nullptr || (base_has_opaque_path() && c != '#'))
                    return fail("the text is not an absolute URL and there is no base to resolve it against");
                if (base_has_opaque_path() && c == '#') {
                    set_scheme(base->scheme);
                    url.path = base->path;
                    url.query = base->query;
                    start_fragment();
                } else if (base->scheme != "file") {
                    state = State::relative;
                    --p;
                } else {
                    state = State::file;
                    --p;
                }
                break;

            case State::special_relative_or_authority:
                if (c == '/' && remaining_starts_with(p, '/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p;
                } else {
                    state = State::relative;
                    --p;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::relative:
                // Set before the tests below, because whether '\\' counts as a slash depends on
                // the scheme.
                set_scheme(base->scheme);
                if (c == '/' || (special() && c == '\\')) {
                    state = State::relative_slash;
                } else {
                    // Starts from a full copy of the base without its fragment. Nothing more to
                    // read keeps the query too, '?' replaces only the query, and any other text
                    // replaces the query and the last path segment: "c" against /a/b?q gives /a/c.
                    copy_base_authority();
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        start_query();
                    } else if (c == '#') {
                        start_fragment();
                    } else if (c != kEof) {
                        url.query.reset();
                        shorten_path(url);
                        state = State::path;
                        --p;
                    }
                }
                break;

            case State::relative_slash:
                if (special() && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    copy_base_authority();
                    state = State::path;
                    --p;
                }
                break;

            case State::special_authority_slashes:
                if (c == '/' && remaining_starts_with(p, '/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p;
                } else {
                    state = State::special_authority_ignore_slashes;
                    --p;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --p;
                }
                break;

            case State::authority:
                if (c == '@') {
                    // An earlier '@' turned out to belong to the credentials, so it is put back in
                    // encoded form. "a@b@h" stores "a" first and then adds "%40b", which makes the
                    // username a%40b.
                    if (at_sign_seen) buffer.insert(0, U"%40");
                    at_sign_seen = true;
                    for (char32_t cp : buffer) {
                        // Only the first ':' separates the name from the password. Later ones are
                        // encoded, so "a:b:c" gives the name a and the password b%3Ac.
                        if (cp == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(cp, EncodeSet::userinfo, password_token_seen ? url.password : url.username);
                    }
                    buffer.clear();
                } else if (ends_authority(c)) {
                    if (at_sign_seen && buffer.empty()) return fail("the URL has credentials but no host");
                    // The text since the last '@' was the host and port, so go back and read it
                    // again. With "host" in the buffer p moves back 5, and the loop's increment
                    // lands it on the 'h'.
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer.push_back(c);
                }
                break;

            case State::host:
                // Inside brackets a ':' belongs to the IPv6 address, so it must not start the
                // port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return fail("the URL has a port but no host");
                    if (auto taken = take_host_from_buffer(); !taken) return fail(taken.error());
                    state = State::port;
                } else if (ends_authority(c)) {
                    --p;
                    if (special() && buffer.empty()) return fail("the URL has no host");
                    if (auto taken = take_host_from_buffer(); !taken) return fail(taken.error());
                    state = State::path_start;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(c);
                }
                break;

            case State::port:
                if (is_ascii_digit(c)) {
                    buffer.push_back(c);
                } else if (ends_authority(c)) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char32_t d : buffer) {
                            port = port * 10 + (d - '0');
                            // Checked after each digit, so port stays below 655360 and cannot wrap
                            // however many digits follow. Leading zeros do no harm: "0080" is 80.
                            if (port > 65535) return fail("the port is out of range");
                        }
                        if (default_port(url.scheme) == port)
                            url.port.reset();
                        else
                            url.port = static_cast<std::uint16_t>(port);
                        buffer.clear();
                    }
                    state = State::path_start;
                    --p;
                } else {
                    return fail("the port is not a number");
                }
                break;

            case State::file:
                // Also reached from a relative reference, where no scheme has been set yet.
                if (url.scheme != "file") set_scheme("file");
                // Set first as a default. The branch that has a file base replaces it with the
                // base's host.
                set_empty_host();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base != nullptr && base->scheme == "file") {
                    url.host = base->host;
                    url.host_kind = base->host_kind;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        start_query();
                    } else if (c == '#') {
                        start_fragment();
                    } else if (c != kEof) {
                        url.query.reset();
                        if (!rest_starts_with_windows_drive_letter(p))
                            shorten_path(url);
                        else
                            segments(url).clear();
                        state = State::path;
                        --p;
                    }
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base != nullptr && base->scheme == "file") {
                        url.host = base->host;
                        url.host_kind = base->host_kind;
                        const auto* base_segments = std::get_if<std::vector<std::string>>(&base->path);
                        if (!rest_starts_with_windows_drive_letter(p) && base_segments != nullptr &&
                            !base_segments->empty() && is_normalized_windows_drive_letter(base_segments->front()))
                            segments(url).push_back(base_segments->front());
                    }
                    state = State::path;
                    --p;
                }
                break;

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // The drive letter is not a host: it becomes the first path segment.
                        segment = encode_utf8(buffer);
                        buffer.clear();
                        state = State::path;
                    } else if (buffer.empty()) {
                        set_empty_host();
                        state = State::path_start;
                    } else {
                        auto host = parse_host(encode_utf8(buffer), false);
                        if (!host) return fail(host.error());
                        if (host->text == "localhost") {
                            set_empty_host();
                        } else {
                            url.host = std::move(host->text);
                            url.host_kind = host->kind;
                        }
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer.push_back(c);
                }
                break;

            case State::path_start:
                if (special()) {
                    state = State::path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    state = State::path;
                    if (c != '/') --p;
                }
                break;

            case State::path: {
                // Worked out once because the dot segments below need it too: a slash that follows
                // says the segment is complete, while any other delimiter ends the path.
                const bool slash = c == '/' || (special() && c == '\\');
                if (c == kEof || slash || c == '?' || c == '#') {
                    auto& path = segments(url);
                    if (is_double_dot(segment)) {
                        shorten_path(url);
                        // Dots at the very end still name a directory, so an empty last segment
                        // keeps the final slash: /a/b/.. gives /a/, while /a/b/../c gives /a/c.
                        if (!slash) path.emplace_back();
                    } else if (is_single_dot(segment)) {
                        if (!slash) path.emplace_back();
                    } else {
                        // Only the first segment of a file path can be a drive. "C|" is stored as
                        // "C:", the form that shorten_path() and the file states look for.
                        if (url.scheme == "file" && path.empty() && is_windows_drive_letter(segment)) segment[1] = ':';
                        path.push_back(std::move(segment));
                    }
                    // The buffer may have been moved from or may still hold dots, and the next
                    // segment must start empty.
                    segment.clear();
                    if (c == '?') {
                        start_query();
                    } else if (c == '#') {
                        start_fragment();
                    }
                } else {
                    append_encoded(c, EncodeSet::path, segment);
                }
                break;
            }

            case State::opaque_path:
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    // Only control and non-ASCII characters are encoded, and '/' and dots have no
                    // special meaning here, so "web:a/../b" keeps its path unchanged.
                    append_encoded(c, EncodeSet::c0_control, std::get<std::string>(url.path));
                }
                break;

            case State::query:
                // Encoding the query code point by code point gives what encoding it whole does.
                if (c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    // A single quote becomes %27 for special schemes and stays as it is for
                    // others.
                    append_encoded(c, special() ? EncodeSet::special_query : EncodeSet::query, *url.query);
                }
                break;

            case State::fragment:
                if (c != kEof) append_encoded(c, EncodeSet::fragment, *url.fragment);
                break;
        }
        if (p >= n) break;
    }
    return result;
}

// --- Serialisation and the API's attributes ----------------------------------------------------

bool Url::is_special() const { return is_special_scheme(record.scheme); }

// Each segment gets a slash in front, so an empty list gives "" and a single empty segment gives
// "/". An opaque path is returned without one.
std::string Url::pathname() const {
    if (const auto* opaque = std::get_if<std::string>(&record.path)) return *opaque;
    std::string out;
    for (const auto& segment : std::get<std::vector<std::string>>(record.path)) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// Writes the parts in an order and form that parse_url() can read back. Presence decides what is
// written, not content, so an empty host, query or fragment still brings its "//", '?' or '#'.
std::string Url::href() const {
    std::string out = record.scheme;
    out.push_back(':');
    if (record.host) {
        out += "//";
        if (has_credentials()) {
            out += record.username;
            // An empty password is not stored apart from a missing one, so "u:@h" is written as
            // "u@h".
            if (!record.password.empty()) {
                out.push_back(':');
                out += record.password;
            }
            out.push_back('@');
        }
        out += host();
    } else if (const auto* path = std::get_if<std::vector<std::string>>(&record.path);
               path != nullptr && path->size() > 1 && path->front().empty()) {
        // Without a host, a path whose first segment is empty would begin with "//" and be read
        // back as an authority. The path ["", "b"] under the scheme web is therefore written
        // web:/.//b, and parsing drops the dot again.
        out += "/.";
    }
    out += pathname();
    if (record.query) {
        out.push_back('?');
        out += *record.query;
    }
    if (record.fragment) {
        out.push_back('#');
        out += *record.fragment;
    }
    return out;
}

std::string Url::protocol() const { return record.scheme + ":"; }

// Adds the port only when one is stored, which after parsing means that it differs from the
// scheme's default.
std::string Url::host() const {
    if (!record.host) return {};
    if (!record.port) return *record.host;
    std::string out = *record.host;
    out.push_back(':');
    out += std::to_string(*record.port);
    return out;
}

std::string Url::hostname() const { return record.host.value_or(std::string()); }

std::string Url::port() const { return record.port ? std::to_string(*record.port) : std::string(); }

// An empty query looks the same as none here, unlike in href(), which keeps the bare '?'.
std::string Url::search() const {
    if (!record.query || record.query->empty()) return {};
    std::string out = "?";
    out += *record.query;
    return out;
}

// Treats an empty fragment as absent, in the same way as search().
std::string Url::hash() const {
    if (!record.fragment || record.fragment->empty()) return {};
    std::string out = "#";
    out += *record.fragment;
    return out;
}

// Gives scheme, host and port for the network schemes and the text "null" for the rest, "file"
// included. Credentials and path are left out.
std::string Url::origin() const {
    const std::string& s = record.scheme;
    if (s == "blob") {
        auto inner = parse_url(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return "null";
    }
    if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
        std::string out = s;
        out += "://";
        out += host();
        return out;
    }
    return "null";
}

}  // namespace vesko::base
