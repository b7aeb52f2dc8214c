// Response bodies handed to the page through the asset scheme, in one real window under a
// virtual display: the page fetches bodies of a local server through the HTTP plug-in and reads
// them at the address `fetch_send` gives; the native side checks what arrived and what was
// refused.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "framework/app.hpp"
#include "framework/plugins/http.hpp"
#include "framework/plugins/http_body.hpp"
#include "framework/testing/shell_run.hpp"

namespace vesko::fw {
namespace {

// The script is loaded as a module because it uses `await` at its top level, which a classic
// script does not allow.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bodies</title></head>
<body><script type="module" src="/test.js"></script></body></html>
)HTML";

// Runs the checks one after another, gathers what it saw in `results` and sends that with
// `report`, which ends the program. `head` makes the two calls that yield a `bodyUrl`, and
// `status` turns a failed fetch into text so the script goes on. The altered token changes the
// first digit to one it surely was not, keeping the length. The sandboxed frame lacks
// `allow-same-origin`, so it has an opaque origin and its fetch is a cross-origin one.
constexpr const char* kScript = R"JS(
const shell = window.__VESKO_SHELL__;
const { port } = await shell.invoke('config');
const base = `http://127.0.0.1:${port}`;
const head = async (path) => {
  const requestId = await shell.invoke('plugin:http|fetch', { url: base + path });
  return shell.invoke('plugin:http|fetch_send', { requestId });
};
const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
const digest = async (buffer) => hex(await crypto.subtle.digest('SHA-256', buffer));
const status = (url) => fetch(url).then((r) => r.status, (e) => `error ${e.name}`);
const results = {};

// A large binary body, byte for byte; its address works once.
const big = await head('/big');
results.bigUrl = big.bodyUrl;
const bigBody = await (await fetch(big.bodyUrl)).arrayBuffer();
results.big = { length: bigBody.byteLength, sha256: await digest(bigBody) };
results.reused = await status(big.bodyUrl);

// A wrong or missing token is refused and leaves the right one good.
const small = await head('/small');
const token = small.bodyUrl.split('token=')[1];
const flipped = (token[0] === '0' ? '1' : '0') + token.slice(1);
results.wrongToken = await status(small.bodyUrl.replace(token, flipped));
results.noToken = await status(small.bodyUrl.split('?')[0]);
results.otherRequest = await status(small.bodyUrl.replace(`/${small.requestId}?`, `/${small.requestId + 1000}?`));
results.small = await (await fetch(small.bodyUrl)).text();

// An empty body ends at once.
const empty = await head('/empty');
results.empty = (await (await fetch(empty.bodyUrl)).arrayBuffer()).byteLength;

// A frame of another origin that is handed the address cannot read it, and the page still can.
const framed = await head('/small');
results.frame = await new Promise((resolve) => {
  const frame = document.createElement('iframe');
  frame.sandbox = 'allow-scripts';
  frame.srcdoc = `<script>onmessage = async (event) => {
    let outcome;
    try { const r = await fetch(event.data); outcome = 'read ' + r.status + ' ' + (await r.text()); }
    catch (error) { outcome = 'refused ' + error.name; }
    parent.postMessage(outcome, '*');
  };<\/script>`;
  window.onmessage = (event) => resolve(event.data);
  frame.onload = () => frame.contentWindow.postMessage(framed.bodyUrl, '*');
  document.body.append(frame);
});
results.afterFrame = await (await fetch(framed.bodyUrl)).text();

// A body the page stops reading: the transfer ends, the server sees its connection go.
const slow = await head('/slow');
const controller = new AbortController();
const reader = (await fetch(slow.bodyUrl, { signal: controller.signal })).body.getReader();
results.slowFirst = (await reader.read()).value.byteLength > 0;
controller.abort();
results.slowRead = await reader.read().then(() => 'more', (e) => e.name);
results.slowClosed = await shell.invoke('wait_slow_closed');

await shell.invoke('report', { results });
)JS";

// 3 MiB and 123 bytes, 3145851 in all; the odd remainder means the body does not end on a round
// block boundary, so a lost last piece would show.
constexpr std::size_t kBigSize = (3 << 20) + 123;

// Fills the body from a xorshift generator with a fixed seed, so each run sends the same varied
// bytes and a piece that is lost, repeated or out of place changes the digest. The seed must not
// be zero, since this generator would then give only zeros.
std::string big_body() {
    std::string body(kBigSize, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return body;
}

std::string sha256_hex(const std::string& data) {
    // GLib returns a newly allocated string in lower-case hex, the same form the page's `hex`
    // builds, so the two digests can be compared as text. The string has to be freed with
    // `g_free`.
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(data.data()), data.size());
    std::string out(hex);
    g_free(hex);
    return out;
}

// Runs three parties in one process: a local HTTP server on its own thread, the program with its
// window, and the page script inside it. The page does the fetching and reports once; the checks
// run after the program's loop has ended and the server has stopped.
TEST(HttpBodyShell, BodiesReachTheAppsOwnPageOnlyWholeAndOnce) {
    auto home = std::filesystem::temp_directory_path() / ("vesko-body-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "cache");
    // Set before the program and the server thread start, so that data and cache files go to the
    // temporary directory, and because changing the environment while other threads read it is not
    // thread-safe.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    const std::string big = big_body();
    // Set on a server thread and read by the waiting task, hence atomic. Like `big`, it is
    // declared before the server because the handlers hold references to it.
    std::atomic<bool> slow_closed{false};
    httplib::Server server;
    server.Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "application/octet-stream"); });
    server.Get("/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            // Sent in full this would be 2000 chunks of 64 KiB, 125 MiB, with at least 20 seconds
            // of pauses. The page gives up after the first piece, so the transfer is still going
            // when it aborts.
            for (int i = 0; i < 2000; ++i) {
                // A failed write is how the server learns that the connection has gone; returning
                // false ends the transfer without marking it complete.
                if (!sink.write(chunk.data(), chunk.size())) {
                    slow_closed = true;
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            sink.done();
            return true;
        });
    });
    // Bound here rather than on the server thread, so the port is known before the page can ask
    // for it through `config`.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    Context context = testing::page_context("org.example.BodyTest", "Body Test", "1.0.0", "Bodies", 400, 300);
    context.assets = std::make_unique<testing::MemoryAssets>(testing::MemoryAssets::Files{{"/index.html", kPage}, {"/test.js", kScript}});
    // The port differs from run to run, so the scope allows any port on 127.0.0.1.
    for (const char* command : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                                "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"})
        context.permissions.commands[command] = Grant{true, {"main"}, {"http://127.0.0.1:*"}, {}};

    nlohmann::json results;
    // Filled in by `setup` and used by the command handler below, which needs the app in order to
    // start a task and to exit.
    App* running = nullptr;
    Builder builder(std::move(context));
    builder.plugin(http_plugin())
        .invoke_handler([&](App&, Invocation& call) {
            if (call.command == "config") {
                call.responder->resolve({{"port", port}});
            } else if (call.command == "wait_slow_closed") {
                // The wait can last 100 times 50 ms, about 5 seconds, so it runs in a task and the
                // handler returns at once. The task keeps its own copy of the responder because it
                // answers after the handler has returned. If the connection never closes, the page
                // gets false and the check at the end fails.
                running->spawn([&slow_closed, responder = call.responder] {
                    for (int i = 0; i < 100 && !slow_closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    responder->resolve(slow_closed.load());
                });
            } else if (call.command == "report") {
                // Copied out before the exit is requested, because the checks read it after the
                // program has finished.
                results = call.args["results"];
                call.responder->resolve(nullptr);
                running->exit(0);
            } else {
                // False says that this handler does not know the command; the branches above fall
                // through to true.
                return false;
            }
            return true;
        })
        .setup([&](App& app) -> std::expected<void, std::string> {
            running = &app;
            // If the page never reports, the loop ends after 60 seconds with code 3, which the
            // check for code 0 below turns into a failure.
            testing::exit_after(app, 60, 3);
            return {};
        });
    int code = builder.run();
    // `listen_after_bind` returns only once the server is stopped, so joining first would wait
    // forever.
    server.stop();
    serving.join();
    std::filesystem::remove_all(home);

    EXPECT_EQ(code, 0);
    // `results` is still null if the page stopped before `report`; ending the test here avoids
    // reading members that do not exist.
    ASSERT_TRUE(results.is_object()) << "the page did not report";
    auto url = results["bigUrl"].get<std::string>();
    auto address = parse_http_body_uri(url);
    ASSERT_TRUE(address.has_value()) << url;
    EXPECT_EQ(address->token.size(), 64u);
    EXPECT_EQ(results["big"]["length"], kBigSize);
    EXPECT_EQ(results["big"]["sha256"], sha256_hex(big));
    // The body was already read once from this address, so a second fetch finds nothing.
    EXPECT_EQ(results["reused"], 404);
    EXPECT_EQ(results["wrongToken"], 404);
    EXPECT_EQ(results["noToken"], 404);
    EXPECT_EQ(results["otherRequest"], 404);
    // Read after the three refused attempts on the same body, so it also shows that a bad guess
    // does not use the body up.
    EXPECT_EQ(results["small"], "hello");
    EXPECT_EQ(results["empty"], 0);
    // A fetch that the browser blocks rejects with a TypeError; a reply the frame could read would
    // give text starting with "read".
    EXPECT_EQ(results["frame"], "refused TypeError");
    EXPECT_EQ(results["afterFrame"], "hello");
    EXPECT_EQ(results["slowFirst"], true);
    // The first read brought data, and the read after the abort must fail instead of returning
    // more.
    EXPECT_EQ(results["slowRead"], "AbortError");
    EXPECT_EQ(results["slowClosed"], true);
}

}  // namespace
}  // namespace vesko::fw
