// The page's HTTP plug-in under the package's own scope, against local listeners that record
// every connection: addresses written so that the scope and the HTTP library could read them as
// different hosts (backslashes, user info, IPv6, other spellings of an address, look-alike
// names), given directly and as redirect targets. A listener that must not be reached and
// records a connection fails the case.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/package.hpp"
#include "framework/acl.hpp"
#include "framework/plugins/http.hpp"
#include "framework/testing/fake_app.hpp"
#include "framework/testing/waiting_responder.hpp"

namespace vesko {
namespace {

using namespace std::chrono_literals;

// A TCP listener that records the request line of every connection and answers with `answer`
// (which may name the request's path), then closes.
class Listener {
public:
    using Answer = std::function<std::string(const std::string& request_line)>;

    Listener(const char* address, bool ipv6, Answer answer) : answer_(std::move(answer)) {
        fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (ipv6) {
            sockaddr_in6 bound{};
            bound.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address, &bound.sin6_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
            socklen_t size = sizeof bound;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size);
            port_ = ntohs(bound.sin6_port);
        } else {
            sockaddr_in bound{};
            bound.sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &bound.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
            socklen_t size = sizeof bound;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size);
            port_ = ntohs(bound.sin_port);
        }
        ::listen(fd_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    ~Listener() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                pollfd reading{client, POLLIN, 0};
                if (::poll(&reading, 1, 2000) <= 0) break;
                ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string line = request.substr(0, request.find("\r\n"));
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
            std::string reply = answer_(line);
            (void)!::write(client, reply.data(), reply.size());
            ::close(client);
        }
    }

    Answer answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// "/redirect/{encoded target}" answers a redirect there; anything else a small page.
std::string answer_for(const std::string& line) {
    auto path_start = line.find(' ');
    auto path_end = line.rfind(' ');
    std::string path = path_start == std::string::npos ? "" : line.substr(path_start + 1, path_end - path_start - 1);
    if (path.starts_with("/redirect/"))
        return "HTTP/1.1 302 Found\r\nLocation: " + percent_decode(path.substr(10)) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
}

using Waiting = fw::testing::WaitingResponder;

class HttpScope : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"NO_PROXY", "no_proxy", "http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
            unsetenv(name);
        // Every HTTPS connection goes through the recording proxy, which names the host asked for.
        setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(proxy_.port())).c_str(), 1);
        setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy_.port())).c_str(), 1);
        fw::Context context;
        context.permissions = app::permission_set();
        app_ = std::make_unique<fw::testing::FakeApp>(std::move(context));
        plugin_ = fw::http_plugin();
        plugin_->setup(*app_);
    }
    void TearDown() override {
        plugin_.reset();
        unsetenv("HTTPS_PROXY");
        unsetenv("https_proxy");
    }

    // What the page gets for a fetch and send of `url`: the framework's check, then the plug-in.
    nlohmann::json fetch(const std::string& url) {
        nlohmann::json args = {{"url", url}};
        fw::CallOrigin origin{true, "main"};
        if (auto allowed = fw::authorize(app_->context().permissions, origin, "plugin:http|fetch", args); !allowed)
            return {{"err", allowed.error()}};
        auto created = std::make_shared<Waiting>();
        fw::Invocation call{"fetch", args, "main", created};
        plugin_->handle(*app_, call);
        auto id = created->wait();
        if (!id.contains("ok")) return id;
        auto sent = std::make_shared<Waiting>();
        fw::Invocation send{"fetch_send", {{"requestId", id["ok"]}}, "main", sent};
        plugin_->handle(*app_, send);
        return sent->wait();
    }

    Listener allowed_{"127.0.0.1", false, answer_for};
    Listener other_v4_{"127.0.0.2", false, answer_for};
    Listener other_v6_{"::1", true, answer_for};
    Listener proxy_{"127.0.0.1", false, [](const std::string&) {
        return std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }};
    std::unique_ptr<fw::testing::FakeApp> app_;
    std::unique_ptr<fw::Plugin> plugin_;
};

std::string replace_all(std::string text, std::string_view key, std::string_view value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

TEST_F(HttpScope, WhatIsCheckedIsWhatIsFetched) {
    const std::string api_host = std::string(app::api_origin_production()).substr(std::string_view("https://").size());
    enum class Outcome { Answered, Refused, ProxiedTo };
    struct Case {
        std::string url;
        Outcome outcome;
        std::vector<std::string> allowed_lines;  // what the allowed listener saw
        std::string proxied;                     // for ProxiedTo: the host:port asked of the proxy
    };
    // {P}: the allowed listener's port, {Q} and {R}: the others', {H}: the API host.
    auto f = [&](std::string text) {
        text = replace_all(std::move(text), "{P}", std::to_string(allowed_.port()));
        text = replace_all(std::move(text), "{Q}", std::to_string(other_v4_.port()));
        text = replace_all(std::move(text), "{R}", std::to_string(other_v6_.port()));
        return replace_all(std::move(text), "{H}", api_host);
    };
    auto via = [&](const std::string& target) { return f("http://127.0.0.1:{P}/redirect/") + percent_encode(f(target)); };
    auto asked = [&](const std::string& target) { return "GET /redirect/" + percent_encode(f(target)) + " HTTP/1.1"; };
    const Case cases[] = {
        // Backslashes are path separators: the host is the one before them.
        {f("http://127.0.0.1:{P}\\@127.0.0.2:{Q}/"), Outcome::Answered, {f("GET /@127.0.0.2:{Q}/ HTTP/1.1")}, ""},
        {f("http://localhost:{P}\\@[::1]:{R}/"), Outcome::Answered, {f("GET /@[::1]:{R}/ HTTP/1.1")}, ""},
        {f("http://127.0.0.1:{P}\\\\@127.0.0.2:{Q}/x"), Outcome::Answered, {f("GET //@127.0.0.2:{Q}/x HTTP/1.1")}, ""},
        {f("https://{H}\\@evil.test/"), Outcome::ProxiedTo, {}, f("CONNECT {H}:443 HTTP/1.1")},
        // The same forms as redirect targets.
        {via("http://127.0.0.1:{P}\\@127.0.0.2:{Q}/"), Outcome::Answered,
         {asked("http://127.0.0.1:{P}\\@127.0.0.2:{Q}/"), f("GET /@127.0.0.2:{Q}/ HTTP/1.1")}, ""},
        {via("http://localhost:{P}\\@[::1]:{R}/"), Outcome::Answered,
         {asked("http://localhost:{P}\\@[::1]:{R}/"), f("GET /@[::1]:{R}/ HTTP/1.1")}, ""},
        {via("https://{H}\\@evil.test/"), Outcome::ProxiedTo, {asked("https://{H}\\@evil.test/")},
         f("CONNECT {H}:443 HTTP/1.1")},
        {via("\\\\127.0.0.2:{Q}/"), Outcome::Refused, {asked("\\\\127.0.0.2:{Q}/")}, ""},
        {via("http://127.0.0.2:{Q}/"), Outcome::Refused, {asked("http://127.0.0.2:{Q}/")}, ""},
        {via("http://localhost:{P}@127.0.0.2:{Q}/"), Outcome::Refused, {asked("http://localhost:{P}@127.0.0.2:{Q}/")}, ""},
        // User info, other addresses and look-alike names stay outside.
        {f("http://localhost:{P}@127.0.0.2:{Q}/"), Outcome::Refused, {}, ""},
        {f("http://user@127.0.0.1:{P}/"), Outcome::Refused, {}, ""},
        {f("http://127.0.0.1:{P}%2F@127.0.0.2:{Q}/"), Outcome::Refused, {}, ""},
        {f("http://[::1]:{R}/"), Outcome::Refused, {}, ""},
        {f("http://[::ffff:127.0.0.2]:{Q}/"), Outcome::Refused, {}, ""},
        {f("http://127.0.0.2:{Q}/"), Outcome::Refused, {}, ""},
        {f("http://2130706434:{Q}/"), Outcome::Refused, {}, ""},
        {f("http://0x7f000002:{Q}/"), Outcome::Refused, {}, ""},
        {f("http://127.0.0.1.evil.test:{P}/"), Outcome::Refused, {}, ""},
        {f("http://localhost.evil.test:{P}/"), Outcome::Refused, {}, ""},
        {f("https://{H}.evil.test/"), Outcome::Refused, {}, ""},
        {f("https://evil.test/?https://{H}"), Outcome::Refused, {}, ""},
        {f("https://evil.test\\@{H}/"), Outcome::Refused, {}, ""},
        // Another spelling of the allowed address reaches that address and nothing else.
        {f("http://2130706433:{P}/decimal"), Outcome::Answered, {"GET /decimal HTTP/1.1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto answer = fetch(c.url);
        switch (c.outcome) {
            case Outcome::Answered:
                ASSERT_TRUE(answer.contains("ok")) << answer.dump();
                EXPECT_EQ(answer["ok"]["status"], 200);
                break;
            case Outcome::Refused:
                ASSERT_TRUE(answer.contains("err")) << answer.dump();
                EXPECT_TRUE(answer["err"].get<std::string>().starts_with("url not allowed on the configured scope: "))
                    << answer.dump();
                break;
            case Outcome::ProxiedTo: EXPECT_TRUE(answer.contains("err")) << answer.dump(); break;
        }
        EXPECT_EQ(allowed_.take(), c.allowed_lines);
        EXPECT_EQ(other_v4_.take(), std::vector<std::string>{}) << "127.0.0.2 was reached";
        EXPECT_EQ(other_v6_.take(), std::vector<std::string>{}) << "[::1] was reached";
        auto proxied = proxy_.take();
        if (c.outcome == Outcome::ProxiedTo) {
            EXPECT_EQ(proxied, std::vector<std::string>{c.proxied});
        } else {
            EXPECT_EQ(proxied, std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace vesko
