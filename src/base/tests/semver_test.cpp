/*
 * Checks version parsing, printing and ordering. Text goes through parse_version into a Version,
 * which must print back to the same text, fail with an exact message, or sort into a fixed place
 * among the others. The ordering covers build metadata as well, so that two versions compare equal
 * only when their texts are the same.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/semver.hpp"

namespace vesko::base {
namespace {

// Parses text that the caller expects to be valid. A bad text is recorded as a test failure and a
// default Version is returned, so the calling test goes on instead of reading an empty result.
Version v(const char* text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed.value_or(Version{});
}

TEST(Semver, ParsesAndPrintsBack) {
    // The last row holds 2^64 - 1, the largest number a 64-bit part can carry; the rejection table
    // has the value one higher. Leading zeros are kept in build metadata, as in alpha+001.
    for (const char* text : {"0.0.0", "0.12.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                             "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0-alpha+001", "1.0.0+20130313144700",
                             "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0"}) {
        EXPECT_EQ(v(text).to_string(), text);
    }
    Version parsed = v("1.2.3-rc.1+build.7");
    EXPECT_EQ(parsed.major, 1u);
    EXPECT_EQ(parsed.minor, 2u);
    EXPECT_EQ(parsed.patch, 3u);
    EXPECT_EQ(parsed.pre, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(parsed.build, (std::vector<std::string>{"build", "7"}));
}

TEST(Semver, RejectsWithSpecificMessages) {
    struct Row {
        const char* text;
        const char* error;
    };
    for (const Row& row : {
             Row{"", "empty version"},
             Row{"1", "missing minor version number"},
             Row{"1.2", "missing patch version number"},
             Row{"1.2.3.4", "unexpected character '.' in version"},
             Row{"v1.2.3", "unexpected character 'v' in version"},
             Row{"1.2.x", "unexpected character 'x' in version"},
             Row{" 1.2.3", "unexpected character space in version"},
             Row{"1.2.3 ", "unexpected character space in version"},
             Row{"1.2.3\n", "unexpected character byte 0x0a in version"},
             Row{"01.2.3", "invalid leading zero in major version number"},
             Row{"1.02.3", "invalid leading zero in minor version number"},
             Row{"1.2.03", "invalid leading zero in patch version number"},
             Row{"1..3", "empty minor version number"},
             Row{"1.2.3-", "empty identifier in pre-release"},
             Row{"1.2.3-a..b", "empty identifier in pre-release"},
             Row{"1.2.3-01", "invalid leading zero in pre-release identifier"},
             Row{"1.2.3+", "empty identifier in build metadata"},
             Row{"1.2.3+a+b", "unexpected character '+' in version"},
             Row{"1.2.3-a_b", "unexpected character '_' in version"},
             Row{"1.2.3/..", "unexpected character '/' in version"},
             Row{"18446744073709551616.0.0", "major version number is too large"},
         }) {
        auto parsed = parse_version(row.text);
        ASSERT_FALSE(parsed) << "\"" << row.text << "\" parsed";
        EXPECT_EQ(parsed.error(), row.error) << "\"" << row.text << "\"";
    }
}

TEST(Semver, PrecedenceIsTotalAndAgreesWithEquality) {
    // Ascending: the versioning rules' own example, then build metadata tie-breaks (lexical).
    const std::vector<const char*> ascending = {
        "0.9.9", "1.0.0-0", "1.0.0-2", "1.0.0-10", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+01", "1.0.0+1", "1.0.0+10", "1.0.0+2",
        "1.0.0+a", "1.0.0+a.b", "1.0.0+b", "1.0.1", "1.1.0", "1.10.0", "2.0.0"};
    // Compares the full 23 by 23 grid, so both directions and self-comparison are covered. The
    // order of the indices is the expected answer: 1.0.0-2 sits before 1.0.0-10 because numeric
    // pre-release parts compare as numbers, while +10 sits before +2 because build parts compare
    // as text.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            Version a = v(ascending[i]);
            Version b = v(ascending[j]);
            EXPECT_EQ(a <=> b, i <=> j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(a == b, i == j) << ascending[i] << " vs " << ascending[j];
        }
    }
    EXPECT_GT(v("0.13.0"), v("0.12.0"));
    EXPECT_LT(v("0.12.1-rc.1"), v("0.12.1"));
}

}  // namespace
}  // namespace vesko::base
