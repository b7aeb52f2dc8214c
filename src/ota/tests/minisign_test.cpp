/*
 * Checks signature verification on files signed by the real minisign program, then on copies with
 * characters or decoded fields changed. Tables pair an input with the exact error expected, or
 * with none when it must pass. The later tests go one layer down, to the version field in the
 * trusted comment and to the decoding of base64 text into UTF-8.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ota/internal.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {
namespace {

using testing::as_bytes;
using testing::key_a;
using testing::key_b;
using testing::sign;

constexpr std::string_view kArchive = "pretend this is a gzip-compressed tar archive\n";

// Replaces one base64 character of the given line of a minisign file with another, so the
// decoded bytes differ but stay valid base64.
std::string flip_in_line(std::string text, std::size_t line, std::size_t column) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < line; ++i) start = text.find('\n', start) + 1;
    char& c = text[start + column];
    // A becomes B and anything else becomes A, so the character changes whatever it was.
    c = c == 'A' ? 'B' : 'A';
    return text;
}

struct VerifyCase {
    const char* name;
    std::string data;
    std::string pubkey;
    std::string signature;
    std::string version;
    std::optional<std::string> error;  // none: verifies
};

TEST(VerifyBundle, RealMinisignSignatures) {
    const std::string good = sign(key_a(), kArchive, "version:0.13.0");
    const std::string legacy = sign(key_a(), kArchive, "version:0.13.0", /*legacy=*/true);
    const std::string data(kArchive);
    std::string tampered = data;
    // Flips the lowest bit of the fourth byte: t (0x74) becomes u (0x75).
    tampered[3] ^= 0x01;
    // The trusted comment is line 2; changing it breaks the global signature.
    std::string other_comment = good;
    // Same length, and its case asks for 0.13.9 too, so the version would match and only the
    // signature over the comment can refuse it.
    other_comment.replace(other_comment.find("version:0.13.0"), 14, "version:0.13.9");

    // Column 40 of the signature line falls in decoded byte 30 (40 * 6 / 8), past the 2 algorithm
    // bytes and the 8 of the key id, so that case damages the signature proper and not the id.
    const std::vector<VerifyCase> cases = {
        {"prehashed", data, key_a().public_text, good, "0.13.0", std::nullopt},
        {"legacy", data, key_a().public_text, legacy, "0.13.0", std::nullopt},
        {"another key", data, key_b().public_text, good, "0.13.0",
         "The signature was created with a different key than the one provided"},
        {"flipped archive byte", tampered, key_a().public_text, good, "0.13.0", "The signature verification failed"},
        {"flipped archive byte, legacy", tampered, key_a().public_text, legacy, "0.13.0",
         "The signature verification failed"},
        {"flipped signature byte", data, key_a().public_text, flip_in_line(good, 1, 40), "0.13.0",
         "The signature verification failed"},
        {"flipped global signature byte", data, key_a().public_text, flip_in_line(good, 3, 20), "0.13.0",
         "The signature verification failed"},
        {"edited trusted comment", data, key_a().public_text, other_comment, "0.13.9",
         "The signature verification failed"},
        {"signed for another version", data, key_a().public_text, good, "0.13.1", "the bundle wasn't signed for 0.13.1"},
        {"signature not minisign", data, key_a().public_text, "untrusted comment: x\nnot base64!\n", "0.13.0",
         "Invalid encoding in minisign data"},
        {"key not minisign", data, "untrusted comment: x\nRWQ=\n", good, "0.13.0", "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
        auto result = verify_bundle(as_bytes(c.data), c.pubkey, c.signature, c.version);
        if (c.error) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(result) << c.name << ": " << result.error();
        }
    }
}

TEST(VerifyBundle, AlgorithmFields) {
    const std::string good = sign(key_a(), kArchive, "version:0.13.0");
    // The signature line's first two decoded bytes name the algorithm: "Ed" or "ED".
    auto with_algorithm = [&](std::string_view algorithm) {
        std::size_t start = good.find('\n') + 1;
        std::size_t end = good.find('\n', start);
        auto raw = detail::decode_base64(good.substr(start, end - start));
        std::string bytes = *raw;
        bytes.replace(0, 2, algorithm);
        return good.substr(0, start) + testing::base64(bytes) + good.substr(end);
    };
    auto result = verify_bundle(as_bytes(kArchive), key_a().public_text, with_algorithm("XX"), "0.13.0");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "This signature algorithm is not supported by this implementation");

    std::string key = key_a().public_text;
    std::size_t start = key.find('\n') + 1;
    std::size_t end = key.find('\n', start);
    std::string raw = *detail::decode_base64(key.substr(start, end - start));
    // ED is a valid algorithm in a signature but not in a key, whose own field reads Ed. The
    // signature is untouched, so only the key's field can cause the error.
    raw.replace(0, 2, "ED");
    key = key.substr(0, start) + testing::base64(raw) + key.substr(end);
    result = verify_bundle(as_bytes(kArchive), key, good, "0.13.0");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Unexpected signature algorithm");
}

TEST(SignedVersion, FirstVersionFieldDecides) {
    // Fields are separated by tabs. Leading v's are dropped and the rest must match exactly, so a
    // space after the colon fails, and so does "x version:", where the field doesn't begin with
    // the name.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"version:0.13.0", "0.13.0", true},
        {"timestamp:1700000000\tversion:v0.13.0", "0.13.0", true},
        {"version:vv0.13.0", "0.13.0", true},
        {"version:0.13.0-beta", "0.13.0", false},
        {"version:0.13.1\tversion:0.13.0", "0.13.0", false},
        {"timestamp:1\tfile:x.tar.gz", "0.13.0", false},
        {"version: 0.13.0", "0.13.0", false},
        {"", "0.13.0", false},
        {"x version:0.13.0", "0.13.0", false},
    };
    for (const auto& [comment, version, ok] : cases) {
        auto result = check_signed_version(comment, version);
        EXPECT_EQ(result.has_value(), ok) << comment;
        if (!ok && !result) {
            EXPECT_EQ(result.error(), "the bundle wasn't signed for " + version);
        }
    }
}

TEST(DecodeBase64Text, TrimsDecodesAndChecksUtf8) {
    EXPECT_EQ(decode_base64_text("  aGVsbG8=\n"), "hello");
    EXPECT_EQ(decode_base64_text(testing::base64("ünïcode")), "ünïcode");
    // Invalid means a byte breaks the sequence, incomplete that the input ends inside one. F0 9F
    // 98 are three good bytes of a four-byte character: at the end that is incomplete, with z
    // behind them an invalid sequence of 3 bytes. The first literal is split so that b isn't read
    // as another hex digit.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"a\xff" "b", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 1"},
        {"x\xf0\x9f\x98z", "invalid utf-8 sequence of 3 bytes from index 1"},
        {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& [bytes, error] : bad) {
        // Re-encoded here so that the base64 step passes and the error can come only from the
        // UTF-8 check.
        auto result = decode_base64_text(testing::base64(bytes));
        ASSERT_FALSE(result) << error;
        EXPECT_EQ(result.error(), error);
    }
    EXPECT_FALSE(decode_base64_text("not base64"));
    // hello again, but without its padding character, which is required.
    EXPECT_FALSE(decode_base64_text("aGVsbG8"));
}

}  // namespace
}  // namespace vesko::ota
