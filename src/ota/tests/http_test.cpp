#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {
namespace {

using testing::TestServer;

class DownloadCapped : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    HttpOptions trust() const { return HttpOptions{server_->ca_pem()}; }
    static TestServer* server_;
};
TestServer* DownloadCapped::server_ = nullptr;

TEST_F(DownloadCapped, BodyUpToTheCapIsAcceptedOneByteMoreIsNot) {
    struct Case {
        std::size_t size;
        bool chunked;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {0, false, true},
        {MAX_DOWNLOAD_BYTES, false, true},
        {MAX_DOWNLOAD_BYTES + 1, false, false},
        {MAX_DOWNLOAD_BYTES, true, true},
        {MAX_DOWNLOAD_BYTES + 1, true, false},
    };
    for (const auto& c : cases) {
        const std::string path = "/body-" + std::to_string(c.size) + (c.chunked ? "-chunked" : "");
        server_->serve(path, std::string(c.size, 'b'), 200, c.chunked);
        auto result = download_capped(server_->url(path), trust());
        if (c.accepted) {
            ASSERT_TRUE(result) << path << ": " << result.error();
            EXPECT_EQ(result->size(), c.size) << path;
        } else {
            ASSERT_FALSE(result) << path;
            EXPECT_EQ(result.error(), "the bundle is too big") << path;
        }
        server_->serve(path, "");  // free the body
    }
}

TEST_F(DownloadCapped, StatusOutsideTwoHundredsIsAnError) {
    server_->serve("/gone", "gone", 410);
    server_->serve("/boom", "boom", 500);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/missing", " answered 404 Not Found"},
        {"/gone", " answered 410 Gone"},
        {"/boom", " answered 500 Internal Server Error"},
    };
    for (const auto& [path, suffix] : cases) {
        auto result = download_capped(server_->url(path), trust());
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), server_->url(path) + suffix);
    }
}

TEST_F(DownloadCapped, TrustsOnlyTheEmbeddedRootsUnlessATestAddsOne) {
    server_->serve("/hello", "hello");
    auto trusted = download_capped(server_->url("/hello"), trust());
    ASSERT_TRUE(trusted) << trusted.error();
    EXPECT_EQ(std::string(trusted->begin(), trusted->end()), "hello");

    auto untrusted = download_capped(server_->url("/hello"));
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
}

TEST_F(DownloadCapped, TransportErrorsCarryTheClientText) {
    auto result = download_capped("https://127.0.0.1:1/x", trust());
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(download_capped("not a url at all"));
}

}  // namespace
}  // namespace vesko::ota
