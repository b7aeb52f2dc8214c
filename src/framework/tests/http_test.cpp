/*
 * Runs HttpClient against a real httplib server on the loopback address, which listens on its own
 * thread for the length of each test. A request is first created, which yields an id; sending that
 * id gives the status and headers, and repeated reads give the body until an empty chunk ends it.
 * Answers arrive through a responder on which the test thread blocks. The scope check compares
 * each address with the server's base address, so that address must be known before the first
 * request. The streaming tests also watch a counter that the server raises as it writes.
 */
#include "framework/plugins/http.hpp"
#include "framework/testing/waiting_responder.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <gtest/gtest.h>

namespace vesko::fw {
namespace {

using namespace std::chrono_literals;

using Answer = testing::WaitingResponder;

class HttpClientTest : public ::testing::Test {
protected:
    // The routes are in place before the server listens, and the base address is filled in last,
    // once the port is known.
    void SetUp() override {
        server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello world", "text/plain");
        });
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body + "|" + req.get_header_value("X-Test"), "text/plain");
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(3 * 1024 * 1024, 'x'), "application/octet-stream");
        });
        // 64 MiB written as the client takes it; `sent_` counts what left the server.
        server_.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
            // The length is announced up front and the provider is called again with the next
            // offset until 64 MiB are written. A client that stops taking data therefore stalls
            // the calls, and the counter stands still.
            res.set_content_provider(kStreamSize, "application/octet-stream",
                                     [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         // At most 64 KiB go out per call, which keeps the counter
                                         // fine-grained; the smaller of the two sizes also stops
                                         // the last piece from running past the announced end.
                                         std::string part(std::min<std::size_t>(length, 64 * 1024), '\0');
                                         for (std::size_t i = 0; i < part.size(); ++i)
                                             part[i] = stream_byte(offset + i);
                                         // A failed write means the connection is gone, and
                                         // returning false ends the transfer. The bytes are
                                         // counted only after a write that succeeded.
                                         if (!sink.write(part.data(), part.size())) return false;
                                         sent_ += part.size();
                                         return true;
                                     });
        });
        server_.Get("/inside", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        // Redirects with a status chosen by the query, to a page that tells how it was asked.
        auto redirect = [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.get_param_value("status"));
            // Without a `to` parameter the redirect leads to /told, which is what the tests below
            // rely on.
            res.set_header("Location", req.has_param("to") ? req.get_param_value("to") : "/told");
        };
        server_.Get("/moved", redirect);
        server_.Post("/moved", redirect);
        server_.Put("/moved", redirect);
        // Puts method, body and two headers into one line, such as "PUT [{}] type=application/json
        // auth=secret". A header that was not sent leaves its place empty, so a dropped header
        // shows up in a plain string comparison.
        auto told = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " [" + req.body + "] type=" + req.get_header_value("Content-Type") +
                                " auth=" + req.get_header_value("Authorization"),
                            "text/plain");
        };
        server_.Get("/told", told);
        server_.Post("/told", told);
        server_.Put("/told", told);
        server_.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        // The .invalid domain is reserved and never resolves, so a client that did follow this
        // redirect would report a different error from the scope's.
        server_.Get("/outside", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://elsewhere.invalid/x");
        });
        // The system picks a free port, so test runs side by side do not collide. Binding here,
        // before the thread starts, makes the port known at once.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits up to about a second (500 times 2 ms) for the accept loop, so that neither a
        // request nor the stop in TearDown gets ahead of it.
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(2ms);
        base_ = "http://127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        client_holder_.reset();
        // Stopping makes the listening call return; joining first would wait forever.
        server_.stop();
        thread_.join();
    }

    // Only the test server's origin is in scope.
    // Made per test and dropped before the server stops, so no kept-alive connection holds it.
    std::unique_ptr<HttpClient> client_holder_ =
        std::make_unique<HttpClient>([this](const std::string& url) -> std::expected<void, std::string> {
            if (url.rfind(base_ + "/", 0) == 0) return {};
            return std::unexpected("url not allowed on the configured scope: " + url);
        });
    // Bound to the object in the holder, so it must be declared after it and must not be used once
    // TearDown has reset the holder.
    HttpClient& client_ = *client_holder_;

    static HttpRequest get(std::string url) {
        HttpRequest request;
        request.url = std::move(url);
        return request;
    }

    // Blocks until the client answers. The result is an object with either "ok", holding the head
    // of the response, or "err", holding the message. The body is not part of it and has to be
    // read separately.
    nlohmann::json send(std::uint64_t rid) {
        auto answer = std::make_shared<Answer>();
        client_.send(rid, answer);
        return answer->wait();
    }
    // Joins the chunks until an empty one marks the end. Failures come back as text, so the
    // caller's comparison fails and shows the reason; the limit of 1000 reads keeps a body that
    // never ends from hanging the test.
    std::string read_all(std::uint64_t rid) {
        std::string body;
        for (int i = 0; i < 1000; ++i) {
            auto answer = std::make_shared<Answer>();
            client_.read_body(rid, answer);
            auto chunk = answer->wait();
            if (!chunk.contains("bytes")) return "error: " + chunk.dump();
            if (chunk["bytes"].get<std::string>().empty()) return body;
            body += chunk["bytes"].get<std::string>();
        }
        return "no end";
    }

    static constexpr std::size_t kStreamSize = 64u * 1024u * 1024u;
    // The value depends on the position, so lost, repeated or swapped pieces are noticed. 251 does
    // not divide 64 KiB, and the shifted part changes with every 64 KiB block: offset 0 gives 0,
    // while offset 65536 gives 25 ^ 1 = 24.
    static char stream_byte(std::size_t at) { return static_cast<char>((at % 251) ^ (at >> 16)); }
    // Atomic because the server's threads raise it while the test thread reads it.
    std::atomic<std::size_t> sent_{0};

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string base_;
};

TEST_F(HttpClientTest, SendsAndStreamsTheBody) {
    auto rid = client_.create(get(base_ + "/hello"));
    auto head = send(rid);
    ASSERT_TRUE(head.contains("ok")) << head.dump();
    EXPECT_EQ(head["ok"]["status"], 200);
    EXPECT_EQ(head["ok"]["requestId"], rid);
    bool typed = false;
    // Headers come as a list of [name, value] pairs, so the right pair has to be searched for.
    for (const auto& header : head["ok"]["headers"])
        typed = typed || (header[0] == "Content-Type" && header[1] == "text/plain");
    EXPECT_TRUE(typed) << head.dump();
    EXPECT_EQ(read_all(rid), "hello world");
}

TEST_F(HttpClientTest, ABodyAlreadyReceivedComesInFewAnswersOfAtMostOneMebibyte) {
    auto rid = client_.create(get(base_ + "/big"));
    EXPECT_EQ(send(rid)["ok"]["status"], 200);
    std::this_thread::sleep_for(300ms);  // let the whole body arrive before the page reads
    std::size_t total = 0;
    int answers = 0;
    for (;;) {
        auto answer = std::make_shared<Answer>();
        client_.read_body(rid, answer);
        auto chunk = answer->wait();
        ASSERT_TRUE(chunk.contains("bytes")) << chunk.dump();
        const std::size_t size = chunk["bytes"].get<std::string>().size();
        // An empty chunk is the end of the body, and it is not counted as an answer.
        if (size == 0) break;
        EXPECT_LE(size, 1024u * 1024u);
        total += size;
        ++answers;
    }
    EXPECT_EQ(total, 3u * 1024u * 1024u);
    // 3 MiB at no more than 1 MiB each needs at least three answers; six leaves room for some that
    // are only partly filled.
    EXPECT_LE(answers, 6) << "each answer is a round trip through the page";
}

TEST_F(HttpClientTest, APageThatStopsReadingHoldsUpTheDownloadNotTheShellsMemory) {
    auto rid = client_.create(get(base_ + "/stream"));
    EXPECT_EQ(send(rid)["ok"]["status"], 200);
    std::this_thread::sleep_for(500ms);  // the page reads nothing for a while
    // What the shell queues is bounded; the socket buffers hold a few MiB more at most.
    EXPECT_LT(sent_.load(), 24u * 1024u * 1024u);

    // Once read again, the whole body arrives in order.
    std::size_t at = 0;
    // The first wrong byte stops the comparison, but the sizes are still added up, so damaged
    // content and a wrong length are reported separately.
    bool intact = true;
    for (;;) {
        auto answer = std::make_shared<Answer>();
        client_.read_body(rid, answer);
        auto chunk = answer->wait();
        // A chunk can be very large, so only the start of it goes into the failure message.
        ASSERT_TRUE(chunk.contains("bytes")) << chunk.dump().substr(0, 200);
        const auto bytes = chunk["bytes"].get<std::string>();
        if (bytes.empty()) break;
        // `at` is the offset of this chunk in the whole body, which lets each byte be checked
        // against its absolute position.
        for (std::size_t i = 0; i < bytes.size() && intact; ++i) intact = bytes[i] == stream_byte(at + i);
        at += bytes.size();
    }
    EXPECT_TRUE(intact);
    EXPECT_EQ(at, kStreamSize);
}

TEST_F(HttpClientTest, DroppingAHeldBodyEndsItsTransfer) {
    auto rid = client_.create(get(base_ + "/stream"));
    EXPECT_EQ(send(rid)["ok"]["status"], 200);
    std::this_thread::sleep_for(300ms);
    client_.cancel_body(rid);
    std::this_thread::sleep_for(300ms);
    // The pause before this reading lets writes already under way finish. After it the counter
    // must not move at all, and it must lie below the full size, or the transfer would simply have
    // completed.
    const std::size_t after_drop = sent_.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sent_.load(), after_drop) << "the server is still being read";
    EXPECT_LT(after_drop, kStreamSize);
    auto answer = std::make_shared<Answer>();
    client_.read_body(rid, answer);
    // A dropped body reads like one that has ended, with an empty chunk and not an error.
    EXPECT_EQ(answer->wait(), (nlohmann::json{{"bytes", ""}}));
}

TEST_F(HttpClientTest, TakesTheProxyOfTheEnvironmentInUpperCaseToo) {
    // The test server stands in for the proxy: it sees the whole address in the request line.
    std::string target;
    // Plain HTTP through a proxy puts the absolute address in the request line, which is how the
    // test tells a proxied request from a direct one.
    server_.Get(R"(.*)", [&target](const httplib::Request& req, httplib::Response& res) {
        target = req.target;
        res.set_content("via proxy", "text/plain");
    });
    ::setenv("HTTP_PROXY", base_.c_str(), 1);
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // The fixture's client admits only the test server, so this one has a scope that admits
    // everything. It is made after the variables are set.
    HttpClient client([](const std::string&) -> std::expected<void, std::string> { return {}; });
    HttpRequest request = get("http://service.invalid/v1/ping");
    auto rid = client.create(request);
    auto answer = std::make_shared<Answer>();
    client.send(rid, answer);
    // The answer is awaited while the variable is still set. Clearing it comes ahead of the
    // assertions, so that a failed one, which returns early, does not leave the proxy to later
    // tests.
    auto head = answer->wait();
    ::unsetenv("HTTP_PROXY");
    ASSERT_TRUE(head.contains("ok")) << head.dump();
    EXPECT_EQ(head["ok"]["status"], 200);
    EXPECT_EQ(target, "http://service.invalid/v1/ping");
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
    HttpRequest request = get(base_ + "/echo");
    request.method = "POST";
    request.headers = {{"X-Test", "yes"}};
    request.body = std::string("payload");
    auto rid = client_.create(request);
    EXPECT_EQ(send(rid)["ok"]["status"], 200);
    EXPECT_EQ(read_all(rid), "payload|yes");
}

TEST_F(HttpClientTest, RedirectsAreHeldToTheScope) {
    auto inside = client_.create(get(base_ + "/inside"));
    auto head = send(inside);
    EXPECT_EQ(head["ok"]["status"], 200);
    // The reported address is the one finally reached, not the one asked for.
    EXPECT_EQ(head["ok"]["url"], base_ + "/hello");
    EXPECT_EQ(read_all(inside), "hello world");

    auto outside = client_.create(get(base_ + "/outside"));
    // The message names the redirect's target, which shows that the check runs again for each new
    // address and not just for the first.
    EXPECT_EQ(send(outside), (nlohmann::json{{"err", "url not allowed on the configured scope: http://elsewhere.invalid/x"}}));
}

TEST_F(HttpClientTest, RedirectsChangeTheMethodAsBrowsersDo) {
    struct Case {
        const char* method;
        int status;
        const char* told;
    };
    // A 301 or 302 turns POST into GET but leaves PUT alone; 303 turns both into GET; 307 and 308
    // keep the method. Wherever the method becomes GET, the body goes and Content-Type with it,
    // while Authorization stays on this redirect within one server.
    const Case cases[] = {
        {"POST", 301, "GET [] type= auth=secret"},
        {"POST", 302, "GET [] type= auth=secret"},
        {"POST", 303, "GET [] type= auth=secret"},
        {"PUT", 303, "GET [] type= auth=secret"},
        {"PUT", 302, "PUT [{}] type=application/json auth=secret"},
        {"POST", 307, "POST [{}] type=application/json auth=secret"},
        {"POST", 308, "POST [{}] type=application/json auth=secret"},
    };
    for (const auto& c : cases) {
        HttpRequest request = get(base_ + "/moved?status=" + std::to_string(c.status));
        request.method = c.method;
        request.body = std::string("{}");
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "secret"}};
        auto rid = client_.create(request);
        auto head = send(rid);
        EXPECT_EQ(head["ok"]["status"], 200) << c.method << " " << c.status << ": " << head.dump();
        EXPECT_EQ(head["ok"]["url"], base_ + "/told");
        EXPECT_EQ(read_all(rid), c.told) << c.method << " " << c.status;
    }
}

TEST_F(HttpClientTest, RedirectsStopAtTheirLimitOrAreNotFollowedAtAll) {
    HttpRequest looping = get(base_ + "/loop");
    // The route redirects to itself, so only the limit ends this request.
    looping.max_redirections = 3;
    EXPECT_EQ(send(client_.create(looping)), (nlohmann::json{{"err", "Number of redirects hit maximum amount"}}));

    HttpRequest unfollowed = get(base_ + "/moved?status=302");
    // Zero does not mean an error at the first redirect: the 302 itself is handed back as the
    // response, under the address that was asked for.
    unfollowed.max_redirections = 0;
    auto head = send(client_.create(unfollowed));
    EXPECT_EQ(head["ok"]["status"], 302);
    EXPECT_EQ(head["ok"]["url"], base_ + "/moved?status=302");
}

TEST_F(HttpClientTest, UnknownAndCancelledRequestsAreRefused) {
    EXPECT_EQ(send(999), (nlohmann::json{{"err", "no request with id 999"}}));
    auto rid = client_.create(get(base_ + "/hello"));
    client_.cancel(rid);
    // The cancel is taken before the send that follows it.
    std::this_thread::sleep_for(50ms);
    // A cancelled id is forgotten, so it gets the same answer as one that never existed.
    EXPECT_EQ(send(rid), (nlohmann::json{{"err", "no request with id " + std::to_string(rid)}}));
}

TEST(HttpRequestArgs, ReadsAndRefusesArguments) {
    Invocation call;
    call.command = "fetch";
    // The body is passed as a list of byte values; 104 and 105 are the letters of "hi".
    call.args = {{"url", "http://localhost:1/"}, {"method", "PUT"}, {"headers", nlohmann::json::array({nlohmann::json::array({"A", "b"})})},
                 {"body", {104, 105}}};
    auto request = http_request_from_args(call);
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->method, "PUT");
    EXPECT_EQ(request->body, "hi");
    ASSERT_EQ(request->headers.size(), 1u);

    // The header value holds a line break that would start a header of its own, the method holds a
    // space that would split the request line, and 300 does not fit in a byte. Each message names
    // the argument at fault and the command.
    const std::pair<nlohmann::json, const char*> bad[] = {
        {nlohmann::json::object(), "invalid args `url` for command `fetch`: command fetch missing required key url"},
        {{{"url", "http://x/"}, {"headers", nlohmann::json::array({nlohmann::json::array({"A", "b\r\nEvil: 1"})})}},
         "invalid args `headers` for command `fetch`: expected a list of [name, value] pairs"},
        {{{"url", "http://x/"}, {"body", {300}}}, "invalid args `body` for command `fetch`: expected bytes"},
        {{{"url", "http://x/"}, {"method", "GET /x"}}, "invalid args `method` for command `fetch`: not a valid method"},
    };
    for (const auto& [args, message] : bad) {
        // Only the arguments are replaced; the command stays "fetch", which the messages quote.
        call.args = args;
        auto refused = http_request_from_args(call);
        ASSERT_FALSE(refused.has_value()) << args.dump();
        EXPECT_EQ(refused.error(), message);
    }
}

}  // namespace
}  // namespace vesko::fw
