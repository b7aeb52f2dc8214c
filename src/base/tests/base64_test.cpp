/*
 * Checks the base64 encoder, its appending form and the strict decoder against each other and
 * against fixed tables. Known pairs pin the encoding in both directions, growing buffers test
 * round trips, and malformed texts pin the exact error messages, so a change of wording fails here
 * too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.hpp"

namespace vesko::base {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Row {
        const char* plain;
        const char* encoded;
    };
    // Plain lengths 0 to 6 cover both kinds of padding and none. The last two rows reach the
    // symbols '+' and '/': bytes FB FF split into the six-bit values 62, 63 and 60, written "+/8"
    // plus one '='.
    for (const Row& row : {Row{"", ""}, Row{"f", "Zg=="}, Row{"fo", "Zm8="}, Row{"foo", "Zm9v"}, Row{"foob", "Zm9vYg=="},
                           Row{"fooba", "Zm9vYmE="}, Row{"foobar", "Zm9vYmFy"}, Row{"\xFF\xFE\xFD", "//79"},
                           Row{"\xFB\xFF", "+/8="}}) {
        EXPECT_EQ(base64_encode(std::string_view(row.plain)), row.encoded);
        // Starts with text already in the string, to show that base64_append adds to the end and
        // keeps what was there.
        std::string appended = "{\"bytes\":\"";
        std::string_view plain(row.plain);
        base64_append(appended, std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
        EXPECT_EQ(appended, std::string("{\"bytes\":\"") + row.encoded);
        auto decoded = base64_decode(row.encoded);
        ASSERT_TRUE(decoded) << row.encoded << ": " << decoded.error();
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), row.plain);
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 300; ++i) {
        auto decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_EQ(*decoded, bytes);
        // Added after the check, so the first round tests empty input and the last one 299 bytes.
        // As 37 is odd, the low eight bits of i * 37 take each of the 256 byte values once in the
        // first 256 rounds.
        bytes.push_back(static_cast<std::uint8_t>(i * 37));
    }
}

TEST(Base64, StrictDecodingNamesTheProblem) {
    struct Row {
        const char* text;
        const char* error;
    };
    // The rows also fix which check comes first: "Zm9v\n" is reported for its length of 5, not for
    // the line feed. "Zh==" fails because 'h' is 33, binary 100001, and its low four bits, which
    // belong to no byte, are not zero; 'g' is 32 and would pass.
    for (const Row& row : {
             Row{"Zm9", "invalid base64 length 3 (not a multiple of 4)"},
             Row{"Zm9v\n", "invalid base64 length 5 (not a multiple of 4)"},
             Row{"Zm 9", "invalid base64 character byte 0x20 at offset 2"},
             Row{"Zm9v-_==", "invalid base64 character '-' at offset 4"},
             Row{"Zm\xC3\xA9", "invalid base64 character byte 0xc3 at offset 2"},
             Row{"Zg==Zg==", "invalid base64 padding at offset 2"},
             Row{"Z===", "invalid base64 padding at offset 1"},
             Row{"====", "invalid base64 padding at offset 0"},
             Row{"Zm=v", "invalid base64 padding at offset 2"},
             Row{"Zh==", "invalid base64: non-zero trailing bits"},
             Row{"Zm9=", "invalid base64: non-zero trailing bits"},
         }) {
        auto decoded = base64_decode(row.text);
        // Stops the test on an unexpected success, since error() may be read only from a failed
        // result.
        ASSERT_FALSE(decoded) << "\"" << row.text << "\" decoded";
        EXPECT_EQ(decoded.error(), row.error);
    }
}

}  // namespace
}  // namespace vesko::base
