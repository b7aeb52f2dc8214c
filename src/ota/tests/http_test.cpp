/*
 * Runs download_capped against three local peers: a TLS test server, a socket that accepts
 * connections but stays mute, and a plain HTTP server acting as proxy. The fixture's tests share a
 * single server, so each registers its own paths before asking for them, and a path stays
 * registered for later tests. Downloads that should reach that server pass the options from
 * trust(), because its certificate is otherwise rejected. Failures are checked mainly by their
 * exact error text, which makes that wording part of what these tests fix.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "fixtures.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {
namespace {

using testing::TestServer;

class DownloadCapped : public ::testing::Test {
protected:
    // One server serves the whole suite, so it must exist before the first trust() or url() call
    // and outlive the last test.
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Starts from the default options and only adds the server's own CA, so tests that change a
    // limit or a stop token leave the rest at its defaults.
    HttpOptions trust() const {
        HttpOptions options;
        options.extra_ca_pem = server_->ca_pem();
        return options;
    }
    static TestServer* server_;
};
TestServer* DownloadCapped::server_ = nullptr;

TEST_F(DownloadCapped, BodyUpToTheCapIsAcceptedOneByteMoreIsNot) {
    struct Case {
        std::size_t size;
        bool chunked;
        bool accepted;
    };
    // Both sides of the limit are tried twice, because a chunked response announces no length:
    // there the excess can only be noticed while bytes arrive. The empty body shows that zero
    // bytes count as a successful download.
    const std::vector<Case> cases = {
        {0, false, true},
        {MAX_DOWNLOAD_BYTES, false, true},
        {MAX_DOWNLOAD_BYTES + 1, false, false},
        {MAX_DOWNLOAD_BYTES, true, true},
        {MAX_DOWNLOAD_BYTES + 1, true, false},
    };
    for (const auto& c : cases) {
        // Size and transfer form are both in the path, as in /body-0, so the cases stay distinct
        // and a failure message identifies its case.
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
    // Nothing is registered under /missing, which yields the 404. The expected text is the full
    // address plus the suffix, so the bodies "gone" and "boom" must not appear in it.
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

    // Same address and same server, but default options: the missing CA is the only difference
    // from the download above, so it must be the reason for the failure.
    auto untrusted = download_capped(server_->url("/hello"));
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
}

TEST_F(DownloadCapped, TransportErrorsCarryTheClientText) {
    // Port 1 on loopback is expected to have no listener, so the connection fails before TLS. The
    // wording is left open and only has to be non-empty.
    auto result = download_capped("https://127.0.0.1:1/x", trust());
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(download_capped("not a url at all"));
}

// A TCP port that takes connections and never says a word (not even the TLS greeting).
class SilentPort {
public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: getsockname can report the chosen port only after bind. Nothing ever
        // calls accept, yet the kernel completes connections for a listening socket, so a client
        // connects and then waits for a TLS answer.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(DownloadCapped, NoByteForTheStallLimitEndsTheDownload) {
    using namespace std::chrono_literals;
    server_->serve_stalled("/stalls-in-the-body", std::string(1000, 'x'));
    SilentPort silent;
    // Silence is tried in two phases: after part of a body has been sent, and before the TLS
    // handshake has even begun. The same limit and the same message must cover both.
    for (const std::string& url : {server_->url("/stalls-in-the-body"), silent.url("/never-answers")}) {
        HttpOptions options = trust();
        // Short enough for a quick test; 300 ms appears as "0.3 seconds" in the expected error.
        options.stall_limit = 300ms;
        // Should the stall limit never fire, the watchdog stops the download, which then ends
        // with another reason.
        std::stop_source give_up;
        options.stop = give_up.get_token();
        std::jthread watchdog([&](std::stop_token finished) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            // The predicate is always false, so only the 30 seconds or a stop of the jthread ends
            // this wait. The jthread's destructor requests that stop at the end of each round, so
            // a finished download does not wait out the timeout.
            wake.wait_for(lock, finished, 30s, [] { return false; });
            if (!finished.stop_requested()) give_up.request_stop();
        });
        auto result = download_capped(url, options);
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error(), "the download stalled: nothing arrived for 0.3 seconds") << url;
    }
}

TEST_F(DownloadCapped, AStopRequestEndsADownloadInFlight) {
    // The stall limit (a minute) is far away: only the stop can end the download with this reason.
    using namespace std::chrono_literals;
    server_->serve_stalled("/stop-me", "a");
    std::stop_source stop;
    HttpOptions options = trust();
    options.stop = stop.get_token();
    std::thread stopper([&] {
        // In flight: the server has the request.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (server_->hits("/stop-me") == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    auto result = download_capped(server_->url("/stop-me"), options);
    // Joined before any assertion that can return early, since destroying a joinable std::thread
    // terminates the program.
    stopper.join();
    EXPECT_EQ(server_->hits("/stop-me"), 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the download was stopped: the program is ending");
}

TEST_F(DownloadCapped, ARefusedRedirectSaysWhy) {
    // This address redirects to itself, so following it can only end at the redirect limit.
    server_->serve_redirect("/loop", server_->url("/loop"));
    server_->serve_redirect("/to-ftp", "ftp://example.com/bundle.tar.gz", 301);
    server_->serve("/target", "landed");
    server_->serve_redirect("/once", server_->url("/target"), 307);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"/loop", server_->url("/loop") + " redirected more than 10 times"},
        {"/to-ftp", server_->url("/to-ftp") +
                        " redirected to ftp://example.com/bundle.tar.gz, which is not an http or https address"},
    };
    for (const auto& [path, text] : refused) {
        auto result = download_capped(server_->url(path), trust());
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), text);
    }
    // The counterpart to the refusals: a single 307 to an https address is followed, and the body
    // comes from the target.
    auto followed = download_capped(server_->url("/once"), trust());
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(std::string(followed->begin(), followed->end()), "landed");
}

TEST(DownloadProxy, TheEnvironmentsProxyIsUsedUpperCaseIncluded) {
    // A plain HTTP server standing in for the proxy: it sees the whole address in the request line.
    httplib::Server proxy;
    std::string asked;
    proxy.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        asked = request.target;
        response.set_content("via proxy", "text/plain");
    });
    // Binding happens before the thread starts, so the port is known here; the loop below then
    // waits until the server is really accepting.
    const int port = proxy.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { proxy.listen_after_bind(); });
    while (!proxy.is_running()) std::this_thread::yield();

    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    // The optional keeps "unset" apart from "set but empty", so each variable can be put back
    // exactly as it was.
    std::vector<Saved> saved;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        // The value is copied because the pointer from getenv may not survive the unsetenv and
        // setenv calls that follow.
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        ::unsetenv(name);
    }
    ::setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    // Names under .invalid are reserved and never resolve, so this download can succeed only
    // through the proxy.
    auto result = download_capped("http://feed.vesko.invalid/latest.json");
    // Restored before the assertions, so a failing check cannot leave the changed environment to
    // later tests.
    for (const Saved& s : saved) {
        if (s.value) ::setenv(s.name, s.value->c_str(), 1);
        else ::unsetenv(s.name);
    }
    proxy.stop();
    // After the join the handler can no longer run, so reading the string it wrote needs no lock.
    serving.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(std::string(result->begin(), result->end()), "via proxy");
    EXPECT_EQ(asked, "http://feed.vesko.invalid/latest.json");
}

}  // namespace
}  // namespace vesko::ota
