// Runs the URL Standard's conformance table (urltestdata.json) through parse_url.
//
// The table is copied into tests/data/url/ unchanged (see SOURCE.md there) and read at test
// time; a missing or unreadable table fails the test.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/url.hpp"

namespace vesko::base {
namespace {

// JavaScript strings may hold lone surrogates, which the table uses to check that they become
// U+FFFD. A JSON reader that insists on valid Unicode refuses such escapes, so they are
// rewritten to \uFFFD first: the same replacement the URL parser's input conversion makes.
std::string replace_lone_surrogates(const std::string& text) {
    // Reads four hex digits starting at the given position, so D83D gives 0xD83D. It returns false
    // when the text is too short or a character is not a hex digit; value may then be half built
    // and must not be used.
    auto hex4 = [&](std::size_t at, unsigned& value) {
        if (at + 4 > text.size()) return false;
        value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            char c = text[i];
            unsigned d = 0;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            value = value * 16 + d;
        }
        return true;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Ordinary characters are copied singly, and so is a backslash that ends the text, since
        // nothing follows it to inspect.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        unsigned value = 0;
        // Other escapes are copied as a two-character unit. That matters for an escaped backslash
        // followed by the plain text uD800: stepping over both backslashes keeps the second from
        // being taken as the start of a surrogate escape.
        if (text[i + 1] != 'u' || !hex4(i + 2, value)) {
            out.append(text, i, 2);
            ++i;
            continue;
        }
        bool high = value >= 0xD800 && value <= 0xDBFF;
        bool low = value >= 0xDC00 && value <= 0xDFFF;
        unsigned next = 0;
        // A high surrogate is kept only with a low one right behind it. The length test guards the
        // two index reads, and hex4 checks the remaining digits itself. The pair takes 12
        // characters; i moves by 11 and the loop adds the last.
        if (high && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hex4(i + 8, next) &&
            next >= 0xDC00 && next <= 0xDFFF) {
            out.append(text, i, 12);  // a proper pair
            i += 11;
        } else if (high || low) {
            // Only this one escape is replaced, so in two high surrogates in a row the second is
            // judged by itself and replaced as well.
            out += "\\uFFFD";
            i += 5;
        } else {
            out.append(text, i, 6);
            i += 5;
        }
    }
    return out;
}

// Both ways of failing give something that is not an array: null when the file cannot be opened,
// and a discarded value when parsing fails, because the false argument turns exceptions off. The
// caller needs just one check.
nlohmann::json load_table() {
    std::ifstream file(VESKO_URL_TEST_DATA, std::ios::binary);
    if (!file) return nullptr;
    std::stringstream content;
    content << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(content.str()), nullptr, false);
}

// Tells whether the text starts with a special scheme, for the separate tally. The comparison is
// case-sensitive and made at position 0 only.
bool is_special_row(const std::string& href_or_input) {
    for (const char* scheme : {"http:", "https:", "ws:", "wss:", "ftp:", "file:"})
        if (href_or_input.rfind(scheme, 0) == 0) return true;
    return false;
}

TEST(UrlConformance, MatchesTheStandardsTable) {
    nlohmann::json table = load_table();
    ASSERT_TRUE(table.is_array()) << "cannot read the URL conformance table at " << VESKO_URL_TEST_DATA;

    int total = 0;
    int passed = 0;
    int special_total = 0;
    int special_passed = 0;
    for (const auto& row : table) {
        if (row.is_string()) continue;  // section comments
        ++total;
        const std::string input = row.at("input").get<std::string>();
        std::optional<Url> base;
        // The base is null or absent for rows whose input stands alone; a base that does not parse
        // stops the whole test.
        if (row.contains("base") && row.at("base").is_string()) {
            auto parsed_base = parse_url(row.at("base").get<std::string>());
            ASSERT_TRUE(parsed_base) << "base of " << input << " does not parse: " << parsed_base.error();
            base = *parsed_base;
        }
        auto url = parse_url(input, base ? &*base : nullptr);
        const bool expect_failure = row.value("failure", false);
        // Rows that expect failure carry no href to read, so the raw input decides their scheme
        // group instead.
        const std::string expected_href = expect_failure ? std::string() : row.at("href").get<std::string>();
        const bool special = is_special_row(expect_failure ? input : expected_href);
        if (special) ++special_total;

        // Differences gather here first, so that a row reports them together in one failure and
        // counts once.
        std::ostringstream problems;
        if (expect_failure) {
            if (url) problems << "expected failure, got " << url->href();
        } else if (!url) {
            problems << "expected " << expected_href << ", got failure: " << url.error();
        } else {
            auto check = [&](const char* field, const std::string& actual) {
                // A row may leave fields out, and those are not compared.
                if (!row.contains(field)) return;
                const std::string expected = row.at(field).get<std::string>();
                if (expected != actual) problems << field << ": expected \"" << expected << "\", got \"" << actual << "\"; ";
            };
            check("href", url->href());
            check("protocol", url->protocol());
            check("username", url->username());
            check("password", url->password());
            check("host", url->host());
            check("hostname", url->hostname());
            check("port", url->port());
            check("pathname", url->pathname());
            check("search", url->search());
            check("hash", url->hash());
            check("origin", url->origin());
        }
        const std::string problem = problems.str();
        if (problem.empty()) {
            ++passed;
            if (special) ++special_passed;
        } else {
            // This records the failure without leaving the loop, so later rows still run and the
            // tally is complete.
            ADD_FAILURE() << "input \"" << input << "\" base " << row.value("base", nlohmann::json()).dump() << ": "
                          << problem;
        }
    }
    std::cout << "URL conformance: " << passed << " of " << total << " rows passed; special schemes: "
              << special_passed << " of " << special_total << '\n';
    EXPECT_EQ(passed, total);
    EXPECT_EQ(special_passed, special_total);
    // Without a lower bound, an empty array would pass as 0 of 0.
    EXPECT_GT(total, 500);
}

}  // namespace
}  // namespace vesko::base
