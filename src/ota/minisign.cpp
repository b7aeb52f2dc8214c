// Verification of minisign signatures (Ed25519, legacy and BLAKE2b-prehashed) with libsodium.
#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

#include "ota/internal.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {

namespace {

// Decides whether downloaded bytes were signed with the update key. verify_bundle and
// verify_update_signature both go through detail::verify_minisign, which decodes the key file and
// the signature file, compares their key ids, verifies the signature over the data and then the
// global signature over that signature plus the trusted comment. The trusted comment is handed
// back only after both checks pass; verify_bundle then compares its version field with the
// expected one, while verify_update_signature drops it. Failures travel up as text in a Result,
// and the one thing kept between calls is the outcome of initialising libsodium.
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kVerifyFailed = "The signature verification failed";
constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's buffer and must not outlive it. Text of nothing but white
// space gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Lines of a minisign file; a trailing "\r" is not part of a line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final newline adds no empty line, and a last line without one is still kept: "a\r\nb\n"
    // gives "a" and "b", and so does "a\nb".
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Index of the first byte that is not valid UTF-8 and the length of the bad sequence (0 when
// the input ends inside a sequence); none when the whole text is valid.
struct Utf8Fault {
    std::size_t index;
    std::size_t length;
};

std::optional<Utf8Fault> utf8_fault(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes the sequence length and narrows the second byte where needed: E0 and
        // F0 raise the lower limit to refuse overlong forms, ED lowers the upper one to refuse
        // surrogates, and F4 does so to stay within U+10FFFF. Stray continuation bytes, C0, C1 and
        // F5 upwards fall through to a fault of length 1.
        std::size_t width = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the range allowed for the second byte
        if (b >= 0xC2 && b <= 0xDF) width = 2;
        else if (b == 0xE0) { width = 3; lo = 0xA0; }
        else if (b >= 0xE1 && b <= 0xEC) width = 3;
        else if (b == 0xED) { width = 3; hi = 0x9F; }
        else if (b >= 0xEE && b <= 0xEF) width = 3;
        else if (b == 0xF0) { width = 4; lo = 0x90; }
        else if (b >= 0xF1 && b <= 0xF3) width = 4;
        else if (b == 0xF4) { width = 4; hi = 0x8F; }
        else return Utf8Fault{i, 1};
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) return Utf8Fault{i, 0};
            unsigned char c = s[i + k];
            bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            // k equals the number of bytes accepted so far, lead byte included: E2 82 41 fails at
            // k = 2 and reports length 2. E2 82 at the end of the text reports 0 instead, through
            // the check above.
            if (!ok) return Utf8Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

// Callers copy from fixed offsets of the result, so the decoded size must match exactly. Bad
// base64 and a wrong length give the same error text.
Result<std::string> decode_field(std::string_view line, std::size_t expected) {
    auto bytes = detail::decode_base64(trim(line));
    if (!bytes || bytes->size() != expected) return fail(kInvalidEncoding);
    return bytes;
}

struct PublicKey {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// prehashed selects what `signature` covers: the data itself or its BLAKE2b digest.
// global_signature covers the bytes of `signature` followed by trusted_comment.
struct Signature {
    bool prehashed = false;
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// A public-key file: an untrusted comment line, then base64 of "Ed", key id and key.
Result<PublicKey> decode_public_key(std::string_view text) {
    auto lines = lines_of(trim(text));
    if (lines.size() < 2) return fail(kInvalidEncoding);
    // 2 + 8 + 32 = 42 bytes: the algorithm tag, the key id at offset 2 and the key at offset 10.
    auto raw = decode_field(lines[1], 2 + 8 + crypto_sign_PUBLICKEYBYTES);
    if (!raw) return std::unexpected(raw.error());
    if (raw->compare(0, 2, "Ed") != 0) return fail(kUnexpectedAlgorithm);
    PublicKey key;
    std::memcpy(key.id.data(), raw->data() + 2, key.id.size());
    std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
    return key;
}

// A signature file: untrusted comment, signature line, trusted comment, global signature.
Result<Signature> decode_signature(std::string_view text) {
    auto lines = lines_of(trim(text));
    if (lines.size() < 4) return fail(kInvalidEncoding);
    auto raw = decode_field(lines[1], 2 + 8 + crypto_sign_BYTES);
    if (!raw) return std::unexpected(raw.error());
    Signature sig;
    // Only the case of the second letter separates the two forms: "Ed" signs the raw data, "ED"
    // its digest.
    if (raw->compare(0, 2, "Ed") == 0) sig.prehashed = false;
    else if (raw->compare(0, 2, "ED") == 0) sig.prehashed = true;
    else return fail(kUnsupportedAlgorithm);
    std::memcpy(sig.key_id.data(), raw->data() + 2, sig.key_id.size());
    std::memcpy(sig.signature.data(), raw->data() + 10, sig.signature.size());
    if (!lines[2].starts_with(kTrustedPrefix)) return fail(kInvalidEncoding);
    // Kept byte for byte, without trimming, because the global signature covers this exact text.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    auto global = decode_field(lines[3], crypto_sign_BYTES);
    if (!global) return std::unexpected(global.error());
    std::memcpy(sig.global_signature.data(), global->data(), sig.global_signature.size());
    return sig;
}

bool sodium_ready() {
    // The static runs sodium_init once, even with several threads calling. It answers 1 when the
    // library was already initialised, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<std::string> decode_base64_text(std::string_view text) {
    auto bytes = detail::decode_base64(trim(text));
    if (!bytes) return std::unexpected(bytes.error());
    if (auto fault = utf8_fault(*bytes)) {
        if (fault->length == 0)
            return std::unexpected("incomplete utf-8 byte sequence from index " + std::to_string(fault->index));
        return std::unexpected("invalid utf-8 sequence of " + std::to_string(fault->length) +
                               " bytes from index " + std::to_string(fault->index));
    }
    return bytes;
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view version) {
    std::string_view rest = trusted_comment;
    // For "timestamp:1\tversion:v1.2.0" the first field is skipped; the second loses "version:"
    // and the "v", leaving "1.2.0" to compare.
    while (true) {
        std::size_t tab = rest.find('\t');
        std::string_view field = rest.substr(0, tab);
        if (field.starts_with("version:")) {
            field.remove_prefix(8);
            while (field.starts_with('v')) field.remove_prefix(1);
            // A comparison of text, not of semantic versions: "1.2" does not match "1.2.0". The
            // first version field decides, so a mismatch ends the search even if a later field
            // would match.
            if (field == version) return {};
            break;
        }
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    return std::unexpected("the bundle wasn't signed for " + std::string(version));
}

namespace detail {

// Signature checks only; the trusted comment's content is the caller's.
Result<std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view pubkey_text,
                                    std::string_view signature_text) {
    if (!sodium_ready()) return fail(kVerifyFailed);
    auto key = decode_public_key(pubkey_text);
    if (!key) return std::unexpected(key.error());
    auto sig = decode_signature(signature_text);
    if (!sig) return std::unexpected(sig.error());
    // The id proves nothing by itself; comparing it first gives a wrong key its own message
    // instead of a general verification failure.
    if (key->id != sig->key_id) return fail(kOtherKey);

    int verified;
    if (sig->prehashed) {
        // The signature was made over an unkeyed digest of the full 64 bytes, so another length or
        // a key here would make verification fail.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(sig->signature.data(), digest.data(), digest.size(), key->key.data());
    } else {
        verified = crypto_sign_verify_detached(sig->signature.data(), data.data(), data.size(), key->key.data());
    }
    if (verified != 0) return fail(kVerifyFailed);

    // Rebuilds the signed message, 64 signature bytes and then the comment. Without this check the
    // comment could be altered while the data signature still held, and check_signed_version would
    // compare an unauthenticated version.
    std::vector<unsigned char> global(sig->signature.begin(), sig->signature.end());
    global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
    if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(), key->key.data()) != 0)
        return fail(kVerifyFailed);
    return std::move(sig->trusted_comment);
}

}  // namespace detail

Result<void> verify_update_signature(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                                     std::string_view signature_text) {
    // The key is encoded twice: this step yields the text of the key file, whose second line is
    // base64 again. verify_bundle takes that file text directly.
    auto pubkey_text = decode_base64_text(pubkey_base64);
    if (!pubkey_text) return std::unexpected(pubkey_text.error());
    auto trusted = detail::verify_minisign(data, *pubkey_text, signature_text);
    if (!trusted) return std::unexpected(trusted.error());
    return {};
}

Result<void> verify_bundle(std::span<const std::uint8_t> data, std::string_view pubkey_text,
                           std::string_view signature_text, std::string_view version) {
    auto trusted = detail::verify_minisign(data, pubkey_text, signature_text);
    if (!trusted) return std::unexpected(trusted.error());
    return check_signed_version(*trusted, version);
}

}  // namespace vesko::ota
