/*
 * Parses, orders and prints semantic versions. Parsing first cuts the text into number,
 * pre-release and build parts, then checks them in that order, so the first failing part supplies
 * the error. Ordering relies on what the parser enforces, above all the ban on leading zeros in
 * numeric pre-release identifiers. Printing joins the parts again and gives back the text that was
 * parsed.
 */
#include "base/semver.hpp"

#include "base/strings.hpp"

#include <algorithm>
#include <charconv>

namespace vesko::base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool is_numeric(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

std::string describe(char c) {
    // Through a signed char, bytes from 0x80 up would be negative and index kHex out of bounds.
    // Byte 0xC3 prints as "byte 0xC3" from its halves 12 and 3.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return str_cat('\'', c, '\'');
    if (c == ' ') return "space";
    static constexpr char kHex[] = "0123456789abcdef";
    return str_cat("byte 0x", kHex[u >> 4], kHex[u & 15]);
}

Result<std::uint64_t> parse_number(std::string_view text, const char* what) {
    if (text.empty()) return std::unexpected(str_cat("empty ", what, " version number"));
    for (char c : text)
        if (!is_digit(c)) return std::unexpected(str_cat("unexpected character ", describe(c), " in version"));
    // A single "0" is fine, "01" is not.
    if (text.size() > 1 && text[0] == '0')
        return std::unexpected(str_cat("invalid leading zero in ", what, " version number"));
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text is known to be all digits here, so overflow is the failure left:
    // 18446744073709551615 fits, 18446744073709551616 does not.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::unexpected(str_cat(what, " version number is too large"));
    return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre) {
    std::vector<std::string> out;
    const char* kind = pre ? "pre-release" : "build metadata";
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches empty text ("1.2.3-"), doubled dots ("a..b") and a trailing dot: for "a." the
        // next start equals the size, which substr accepts and answers with an empty view.
        if (id.empty()) return std::unexpected(str_cat("empty identifier in ", kind));
        for (char c : id)
            if (!is_identifier_char(c))
                return std::unexpected(str_cat("unexpected character ", describe(c), " in version"));
        // The rule covers purely numeric pre-release identifiers: "1.0.0-01" fails, while
        // "1.0.0-0a" and "1.0.0+01" pass.
        if (pre && is_numeric(id) && id.size() > 1 && id[0] == '0')
            return std::unexpected("invalid leading zero in pre-release identifier");
        out.emplace_back(id);
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

// Compares two pre-release identifier lists by the precedence rules.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const std::string& x = a[i];
        const std::string& y = b[i];
        const bool xn = is_numeric(x);
        const bool yn = is_numeric(y);
        // Comparing digit strings needs no conversion, so identifiers too long for 64 bits still
        // order correctly. For rc.9 and rc.10 the lengths 1 and 2 already decide.
        if (xn && yn) {
            // Numeric identifiers carry no leading zeros: the longer is larger, equal lengths
            // compare as text.
            if (auto c = x.size() <=> y.size(); c != 0) return c;
            if (auto c = x.compare(y) <=> 0; c != 0) return c;
        } else if (xn != yn) {
            // Numeric sorts below alphanumeric, so 1.0.0-1 comes before 1.0.0-alpha.
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x.compare(y) <=> 0; c != 0) {
            return c;
        }
    }
    // All shared positions are equal here, so the list with more identifiers is greater: alpha
    // comes before alpha.1.
    return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // Handles exactly one side having a pre-release: 1.0.0-rc comes before 1.0.0. Without it the
    // empty list would compare as the smaller one.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    // Text order, not numeric: 1.0.0+10 comes before 1.0.0+9.
    return a.build <=> b.build;  // lexical, only to make the order total
}

std::string Version::to_string() const {
    std::string out = str_cat(major, '.', minor, '.', patch);
    // The first identifier brings the section's own sign and later ones a dot, so an empty list
    // prints nothing. The identifiers are not checked here.
    for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
    for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
    return out;
}

Result<Version> parse_version(std::string_view text) {
    if (text.empty()) return std::unexpected("empty version");
    Version v;
    std::string_view rest = text;
    // '+' is cut off before '-' is looked for, because build metadata may contain hyphens: in
    // "1.0.0+a-b" there is no pre-release. The first '-' then starts the pre-release, so
    // "1.0.0-a-b" has the one identifier "a-b".
    std::size_t plus = rest.find('+');
    std::string_view build = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    if (plus != std::string_view::npos) rest = rest.substr(0, plus);
    std::size_t dash = rest.find('-');
    std::string_view pre = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
    if (dash != std::string_view::npos) rest = rest.substr(0, dash);

    const char* names[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        if (i < 2 && dot == std::string_view::npos) {
            // A stray character is reported ahead of a missing number: "1.x" complains about 'x',
            // while "1.2" says that the patch number is missing.
            for (char c : rest)
                if (!is_digit(c)) return std::unexpected(str_cat("unexpected character ", describe(c), " in version"));
            return std::unexpected(str_cat("missing ", names[i + 1], " version number"));
        }
        std::string_view part = i < 2 ? rest.substr(0, dot) : rest;
        auto number = parse_number(part, names[i]);
        if (!number) return std::unexpected(number.error());
        *fields[i] = *number;
        if (i < 2) rest = rest.substr(dot + 1);
    }
    // The test is on the sign's position, not on the text after it, so a bare "1.2.3-" reaches
    // parse_identifiers and fails there.
    if (dash != std::string_view::npos) {
        auto ids = parse_identifiers(pre, true);
        if (!ids) return std::unexpected(ids.error());
        v.pre = std::move(*ids);
    }
    if (plus != std::string_view::npos) {
        auto ids = parse_identifiers(build, false);
        if (!ids) return std::unexpected(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

}  // namespace vesko::base
