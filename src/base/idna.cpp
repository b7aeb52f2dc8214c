// Domain-to-ASCII for the URL parser: UTS #46 processing by ICU, with the URL Standard's
// settings: non-transitional, no STD3 rules, hyphens and DNS lengths not checked, the bidi
// and joiner (CONTEXTJ) rules checked. ICU's mapping table, NFC and Punycode are the ones the
// web engine itself uses, so a host is serialised here as the page would see it.

#include <unicode/uidna.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/unicode.hpp"
#include "base/url.hpp"

namespace vesko::base {
namespace {

// The errors the URL Standard leaves unchecked when it is not strict: CheckHyphens=false and
// VerifyDnsLength=false. Every other error bit fails the host.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// One converter for the whole process: ICU's UTS #46 object is immutable once opened and may be
// used from several threads at once. It is never closed, so a request still parsing a host
// while the process exits cannot meet a closed converter.
const UIDNA& converter() {
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
        if (U_FAILURE(status) || opened == nullptr) {
            // Only a broken ICU installation (its data missing) gets here.
            std::fprintf(stderr, "vesko: ICU could not open its UTS #46 converter: %s\n", u_errorName(status));
            std::abort();
        }
        return opened;
    }();
    return *idna;
}

bool is_ascii(std::u32string_view s) {
    for (char32_t c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

Result<std::string> domain_to_ascii(std::u32string_view domain) {
    // Fast path: ASCII without Punycode labels only needs lower-casing, which is all UTS #46
    // would do to it with these settings.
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

    const std::string input = encode_utf8(domain);
    if (input.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::unexpected("the host is too long");
    std::string output(input.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(&converter(), input.data(), static_cast<int32_t>(input.size()), output.data(),
                                   static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            output.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::unexpected(std::string("the host cannot be converted: ") + u_errorName(status));
        if ((info.errors & ~kIgnoredErrors) != 0) {
            if ((info.errors & (UIDNA_ERROR_PUNYCODE | UIDNA_ERROR_INVALID_ACE_LABEL)) != 0)
                return std::unexpected("the host has an invalid \"xn--\" label");
            if ((info.errors & UIDNA_ERROR_LEADING_COMBINING_MARK) != 0)
                return std::unexpected("a host label begins with a combining mark");
            if ((info.errors & UIDNA_ERROR_BIDI) != 0)
                return std::unexpected("a host label breaks the bidirectional text rule");
            if ((info.errors & UIDNA_ERROR_CONTEXTJ) != 0)
                return std::unexpected("a host label holds a joiner outside its allowed context");
            return std::unexpected("the host holds a disallowed character");
        }
        output.resize(static_cast<std::size_t>(length));
        if (output.empty()) return std::unexpected("the host is empty");
        return output;
    }
    return std::unexpected("the host cannot be converted");
}

}  // namespace vesko::base
