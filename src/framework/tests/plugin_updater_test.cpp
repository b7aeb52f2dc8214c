// The application updater: its feed, and a whole check, download and install against a local
// feed server with a stand-in signature check.
#include <sys/stat.h>
#include <sys/utsname.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stop_token>
#include <thread>

#include <httplib.h>

#include <gtest/gtest.h>

#include "framework/plugins/updater.hpp"
#include "framework/testing/fake_app.hpp"

namespace vesko::fw {
namespace {

namespace fs = std::filesystem;

// The answer has two layers. The outer one fails when the feed cannot be read; the inner one is
// empty when the feed is fine but holds nothing for this version and machine.
TEST(UpdateFeed, OffersOnlyANewerVersionForThisMachine) {
    const char* feed = R"({"version": "1.4.0", "date": "2026-12-01", "notes": "New things",
        "downloads": {"x86_64": {"url": "https://example.com/a", "signature": "sig"}}})";
    auto offer = read_feed(feed, "1.3.9", "x86_64");
    ASSERT_TRUE(offer && *offer);
    EXPECT_EQ((*offer)->version, "1.4.0");
    EXPECT_EQ((*offer)->url, "https://example.com/a");
    EXPECT_EQ((*offer)->signature, "sig");
    EXPECT_EQ((*offer)->notes, "New things");

    struct Case {
        const char* current;
        const char* arch;
        bool offered;
    };
    // 1.4.0 equals the feed's version. 1.10.0 is newer, since 10 counts as a number above 4,
    // although it sorts first as text. A beta of 1.4.0 is older than 1.4.0 itself. The last
    // version is older, but the feed has no download for its machine.
    for (const auto& c : {Case{"1.4.0", "x86_64", false}, Case{"1.10.0", "x86_64", false},
                          Case{"1.4.0-beta.1", "x86_64", true}, Case{"1.3.9", "aarch64", false}}) {
        auto answer = read_feed(feed, c.current, c.arch);
        ASSERT_TRUE(answer) << c.current;
        EXPECT_EQ(answer->has_value(), c.offered) << c.current << " " << c.arch;
    }
    // A broken feed must be an error and not pass for "nothing new". The last one has a newer
    // version and an address but no signature, and that is refused here, before anything is
    // downloaded.
    for (const char* bad : {"not json", "[]", R"({"downloads": {}})", R"({"version": "v2", "downloads": {}})",
                            R"({"version": "2.0.0"})",
                            R"({"version": "2.0.0", "downloads": {"x86_64": {"url": "https://example.com/a"}}})"})
        EXPECT_FALSE(read_feed(bad, "1.0.0", "x86_64")) << bad;
}

TEST(UpdateFeed, SettingsComeFromThePluginSettings) {
    auto settings = updater_settings(nlohmann::ordered_json::parse(
        R"({"updater": {"endpoints": ["https://example.com/desktop/latest.json"], "pubkey": "KEY"}})"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->endpoint, "https://example.com/desktop/latest.json");
    EXPECT_EQ(settings->pubkey, "KEY");
    // An empty endpoint list and settings without an updater section both fail, so no settings
    // come back without an address to ask.
    EXPECT_FALSE(updater_settings(nlohmann::ordered_json::parse(R"({"updater": {"endpoints": []}})")));
    EXPECT_FALSE(updater_settings(nlohmann::ordered_json::object()));
}

// Enough of an application for the plug-in: tasks run at once; channel messages are recorded.
using TestApp = testing::FakeApp;

// Keeps a command's outcome as one JSON value, {"ok": ...} or {"err": ...}, so a test compares
// success and failure the same way. It stays null until the command answers.
class Answer final : public Responder {
public:
    // Plain json sorts its keys, so comparisons do not depend on the order in which the plug-in
    // wrote them.
    void resolve(nlohmann::ordered_json value) override { answer = {{"ok", nlohmann::json(std::move(value))}}; }
    // A bare string fits neither shape, so an unexpected answer in bytes fails the comparison.
    void resolve_bytes(Bytes) override { answer = "bytes"; }
    void reject(std::string message) override { answer = {{"err", std::move(message)}}; }
    nlohmann::json answer;
};

// Each test gets its own feed server, its own installed image and a plug-in set up against both.
// The server answers on other threads, so a test changes the feed's fields before it makes the
// call that reads them.
class Updates : public ::testing::Test {
protected:
    void SetUp() override {
        image_.assign(700 * 1024, 'x');  // several progress messages
        // The feed is built anew for each request, so a test can still change `feed_version_` or
        // `signature_` after this set-up.
        server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& response) {
            nlohmann::json feed{{"version", feed_version_},
                                {"notes", "Better"},
                                {"downloads", {{machine(), {{"url", base() + "/image"}, {"signature", signature_}}}}}};
            response.set_content(feed.dump(), "application/json");
        });
        server_.Get("/image", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(image_, "application/octet-stream");
        });
        // A few bytes, then nothing until the test ends.
        server_.Get("/stalls", [this](const httplib::Request&, httplib::Response& response) {
            // The first call sends three bytes. The next one holds the connection open and silent,
            // until `ending_` lets it return false and give up the response.
            response.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) return sink.write("abc", 3);
                while (!ending_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
        });
        // Standing in for a proxy too: it then sees the whole address in the request line.
        server_.Get("http://updates.vesko.invalid/latest.json", [this](const httplib::Request& request, httplib::Response& response) {
            proxied_ = request.target;
            response.set_content("via proxy", "text/plain");
        });
        // Binding comes before the thread starts, so `port_` is known by the time anything calls
        // `base()`. A free port keeps parallel runs from colliding.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits at most one second, 500 times 2 ms, for the server to accept requests.
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));

        dir_ = fs::temp_directory_path() / ("vesko-updater-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        target_ = dir_ / "Vesko.AppImage";
        std::ofstream(target_) << "old image";
        // The AppImage runtime sets this variable to the path of the image in use. Here it makes
        // the scratch file the one that an install replaces.
        setenv("APPIMAGE", target_.c_str(), 1);

        Context context;
        context.version = "1.0.0";
        context.plugins["updater"] = {{"endpoints", {base() + "/latest.json"}}, {"pubkey", "THE KEY"}};
        app_ = std::make_unique<TestApp>(std::move(context));
        // Accepts only the configured key and a signature that states the data's length: 716800
        // bytes need "signed:716800". The two messages differ, so a key that got lost on the way
        // is not taken for a bad signature.
        plugin_ = updater_plugin([](std::span<const std::uint8_t> data, std::string_view key,
                                    std::string_view signature) -> std::expected<void, std::string> {
            if (key != "THE KEY") return std::unexpected("wrong key");
            if (signature != "signed:" + std::to_string(data.size())) return std::unexpected("The signature verification failed");
            return {};
        });
        plugin_->setup(*app_);
    }
    void TearDown() override {
        // Must come first: the stalled response loops until it sees this flag, and the server's
        // thread could not be joined while it does.
        ending_ = true;
        unsetenv("APPIMAGE");
        server_.stop();
        thread_.join();
        fs::remove_all(dir_);
    }

    // The same name that the system reports for this machine, such as x86_64, so the feed has a
    // download wherever the test runs.
    static std::string machine() {
        struct utsname name {};
        ::uname(&name);
        return name.machine;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns the finished answer, which works only while the application runs tasks at once. With
    // `hold_tasks` set, it would return null.
    nlohmann::json call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
        auto answer = std::make_shared<Answer>();
        Invocation invocation{command, std::move(args), "main", answer};
        EXPECT_TRUE(plugin_->handle(*app_, invocation)) << command;
        return answer->answer;
    }
    // A file that cannot be opened gives an empty text, which equals neither the old image nor the
    // new one.
    std::string target_text() const {
        std::ifstream in(target_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The channel messages, in order, from the recorded scripts.
    std::vector<nlohmann::json> messages() const {
        std::vector<nlohmann::json> out;
        // Matches channel 5, the id the install test passes as `onEvent`, skips the message's
        // number and captures the JSON up to the closing bracket. Other scripts do not match and
        // are passed over.
        static const std::regex envelope(R"(__channel\(5, \d+, (.*)\);$)");
        for (const auto& [label, script] : app_->evals()) {
            std::smatch match;
            if (std::regex_search(script, match, envelope)) out.push_back(nlohmann::json::parse(match[1].str())["ok"]);
        }
        return out;
    }

    httplib::Server server_;
    // Written by the test's thread while a server thread polls it, hence atomic.
    std::atomic<bool> ending_{false};
    std::string proxied_;
    std::thread thread_;
    int port_ = 0;
    std::string image_;
    std::string feed_version_ = "2.0.0";
    std::string signature_ = "signed:" + std::to_string(700 * 1024);
    fs::path dir_;
    fs::path target_;
    std::unique_ptr<TestApp> app_;
    // Declared after `app_`, so it is destroyed before the application it was set up with.
    std::unique_ptr<Plugin> plugin_;
};

TEST_F(Updates, ANewerImageIsDownloadedVerifiedAndInstalled) {
    auto offer = call("check");
    ASSERT_TRUE(offer.contains("ok")) << offer;
    EXPECT_EQ(offer["ok"]["available"], true);
    EXPECT_EQ(offer["ok"]["version"], "2.0.0");
    EXPECT_EQ(offer["ok"]["currentVersion"], "1.0.0");
    EXPECT_EQ(offer["ok"]["body"], "Better");

    auto done = call("download_and_install", {{"rid", offer["ok"]["rid"]}, {"onEvent", 5}});
    EXPECT_EQ(done, (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(target_text(), image_);
    // The stream that wrote the old image gave it no execute permission, so the bit must come from
    // the install. Without it the new image could not be started.
    EXPECT_TRUE((fs::status(target_).permissions() & fs::perms::owner_exec) != fs::perms::none);

    auto sent = messages();
    // The least possible is Started, one Progress and Finished.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", image_.size()}}}}));
    EXPECT_EQ(sent.back(), (nlohmann::json{{"event", "Finished"}, {"data", nlohmann::json::object()}}));
    std::size_t total = 0;
    // Leaves out the first and last message. The chunk lengths in between must add up to the
    // 716800 bytes announced at the start.
    for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["event"], "Progress");
        total += sent[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, image_.size());
}

TEST_F(Updates, AnImageThatDoesNotVerifyIsNeverInstalled) {
    // The image has 716800 bytes, so this signature is well formed but wrong. The check still
    // offers the update; the refusal comes with the download.
    signature_ = "signed:1";
    auto offer = call("check");
    auto rid = offer["ok"]["rid"];
    EXPECT_EQ(call("download", {{"rid", rid}}), (nlohmann::json{{"err", "The signature verification failed"}}));
    // The refused bytes must not be kept, or this separate command could still install them.
    EXPECT_EQ(call("install", {{"rid", rid}}), (nlohmann::json{{"err", "the update has not been downloaded"}}));
    EXPECT_EQ(target_text(), "old image");
    EXPECT_FALSE(fs::exists(dir_ / "Vesko.AppImage.update"));
}

TEST_F(Updates, NothingNewerAndUnknownUpdates) {
    EXPECT_EQ(call("install", {{"rid", 99}}), (nlohmann::json{{"err", "the update has not been downloaded"}}));
    EXPECT_EQ(call("download", {{"rid", 99}}), (nlohmann::json{{"err", "no update with id 99"}}));
    // An id given as text is refused, not converted to a number.
    EXPECT_TRUE(call("download", {{"rid", "1"}})["err"].get<std::string>().starts_with("invalid args `rid`"));
    // The same version as the running application, so the answer is a success with null and not an
    // error.
    feed_version_ = "1.0.0";
    EXPECT_EQ(call("check"), (nlohmann::json{{"ok", nullptr}}));
}

TEST_F(Updates, DownloadsRunWithTheAsynchronousTasksAndStopWhenTheProgramEnds) {
    // Never in the pool of the opener and the secret store, which a slow feed would hold up.
    app_->hold_tasks = true;
    // Not through `call`, which would read the answer before the held task has run.
    auto answer = std::make_shared<Answer>();
    Invocation invocation{"check", nlohmann::json::object(), "main", answer};
    ASSERT_TRUE(plugin_->handle(*app_, invocation));
    EXPECT_TRUE(app_->blocking.empty());
    ASSERT_EQ(app_->tasks.size(), 1u);
    app_->request_stop();
    app_->tasks.front()();
    EXPECT_EQ(answer->answer, (nlohmann::json{{"err", "the download was stopped: the program is ending"}}));
}

TEST_F(Updates, AStalledDownloadEndsWithAClearError) {
    using namespace std::chrono_literals;
    // Should the stall limit never fire, the watchdog stops the download, which then ends with
    // another reason.
    std::stop_source give_up;
    // The predicate is always false, so the wait ends after 30 seconds or when the thread is told
    // to finish. Leaving the test does the latter, so a passing run does not sit out the 30
    // seconds.
    std::jthread watchdog([&](std::stop_token finished) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, finished, 30s, [] { return false; });
        if (!finished.stop_requested()) give_up.request_stop();
    });
    // Three bytes do arrive, so the limit is tested on silence in the middle of a download and not
    // on a failed connection.
    auto body = download_bytes(base() + "/stalls", {}, {}, give_up.get_token(), 300ms);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "the download stalled: nothing arrived for 0.3 seconds");
}

TEST_F(Updates, TheEnvironmentsProxyIsUsedUpperCaseIncluded) {
    // All six names are cleared, because an inherited proxy or exception could change the route.
    // An unset variable is kept apart from an empty one, so that each is put back as it was.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    ::setenv("HTTP_PROXY", base().c_str(), 1);
    // Names under .invalid never resolve, so a body can only have come through the proxy.
    auto body = download_bytes("http://updates.vesko.invalid/latest.json", {}, {});
    // Restored before the assertions, since a failing ASSERT leaves the test at once and would
    // skip this.
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(std::string(body->begin(), body->end()), "via proxy");
    EXPECT_EQ(proxied_, "http://updates.vesko.invalid/latest.json");
}

}  // namespace
}  // namespace vesko::fw
