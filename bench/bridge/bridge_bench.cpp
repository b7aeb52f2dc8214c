// The command bridge against the page's own networking, in one real window: N round-trips of a
// no-op shell command against N plain fetches of a tiny answer from a local server, and M
// transfers of a 1 MiB body through the HTTP plug-in, read by commands (fetch, fetch_send,
// fetch_read_body until an empty chunk) and at the body's app-scheme address (fetch, fetch_send,
// then the page's fetch of head.bodyUrl), against M plain fetch + arrayBuffer() of the address. The page times
// everything with performance.now() and reports medians through a command; this program prints
// the two ratios, and the steps of the bridge transfer so that a slow ratio says where the time
// goes. Usage: bridge_bench [N, default 400] [M, default 15]. Needs a display.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include <glib.h>
#include <httplib.h>

#include "framework/app.hpp"
#include "framework/bridge.hpp"
#include "framework/plugins/http.hpp"

namespace {

using vesko::fw::Bytes;

constexpr std::size_t kBodySize = 1 << 20;
// Round-trips per timed batch (the page's clock has a resolution of 1 ms).
constexpr int kBatch = 20;

constexpr std::string_view kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge bench</title></head>
<body><script type="module" src="/bench.js"></script></body></html>
)HTML";

constexpr std::string_view kScript = R"JS(
const shell = window.__VESKO_SHELL__;
const config = await shell.invoke('config');
const tinyUrl = `http://127.0.0.1:${config.port}/tiny`;
const bodyUrl = `http://127.0.0.1:${config.port}/body`;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
// Sum of the bytes modulo 2^32: checked after the clock stops, so a broken transfer cannot pass
// for a fast one.
const checksum = (parts) => {
  let sum = 0;
  for (const part of parts) for (let i = 0; i < part.length; i++) sum = (sum + part[i]) >>> 0;
  return sum;
};

const noop = () => shell.invoke('noop', {});
const tiny = async () => {
  const response = await fetch(tinyUrl, { cache: 'no-store' });
  await response.text();
};

async function bridgeBody(steps) {
  const t0 = performance.now();
  const requestId = await shell.invoke('plugin:http|fetch', { url: bodyUrl });
  const t1 = performance.now();
  const head = await shell.invoke('plugin:http|fetch_send', { requestId });
  const t2 = performance.now();
  const parts = [];
  for (;;) {
    const chunk = await shell.invoke('plugin:http|fetch_read_body', { requestId });
    if (chunk.length === 0) break;
    parts.push(chunk);
  }
  const t3 = performance.now();
  if (head.status !== 200) throw new Error(`bridge transfer: status ${head.status}`);
  if (steps) steps.push({ fetch: t1 - t0, send: t2 - t1, read: t3 - t2, chunks: parts.length });
  return parts;
}
// The body at the address the head gives, read by the page's own fetch on the app scheme.
async function schemeBody(steps) {
  const t0 = performance.now();
  const requestId = await shell.invoke('plugin:http|fetch', { url: bodyUrl });
  const head = await shell.invoke('plugin:http|fetch_send', { requestId });
  const t1 = performance.now();
  if (head.status !== 200 || typeof head.bodyUrl !== 'string') throw new Error(`scheme transfer: status ${head.status}, no body address`);
  const response = await fetch(head.bodyUrl);
  const buffer = await response.arrayBuffer();
  const t2 = performance.now();
  if (response.status !== 200) throw new Error(`scheme transfer: body status ${response.status}`);
  if (steps) steps.push({ head: t1 - t0, body: t2 - t1 });
  return [new Uint8Array(buffer)];
}
async function plainBody() {
  const response = await fetch(bodyUrl, { cache: 'no-store' });
  const buffer = await response.arrayBuffer();
  if (response.status !== 200) throw new Error(`plain transfer: status ${response.status}`);
  return [new Uint8Array(buffer)];
}
const check = (what, parts) => {
  const size = parts.reduce((total, part) => total + part.length, 0);
  const sum = checksum(parts);
  if (size !== config.size || sum !== config.checksum)
    throw new Error(`${what}: ${size} bytes with byte sum ${sum}, not the ${config.size} with sum ${config.checksum} the server sent`);
};

async function timed(work) {
  const start = performance.now();
  const value = await work();
  return [performance.now() - start, value];
}

try {
  // Warm-up: both paths open their connections and compile their code before the clock runs.
  for (let i = 0; i < 20; i++) { await noop(); await tiny(); }
  for (let i = 0; i < 2; i++) {
    check('bridge', await bridgeBody());
    check('scheme', await schemeBody());
    check('plain', await plainBody());
  }

  // The page's clock counts whole milliseconds, so the short calls are timed in batches and
  // each batch gives one per-call sample. Alternating batches, so that a slow stretch of the
  // machine hits both sides alike.
  const batch = async (work) => { for (let i = 0; i < config.batch; i++) await work(); };
  const noopTimes = [], tinyTimes = [];
  for (let i = 0; i < config.rounds / config.batch; i++) {
    noopTimes.push((await timed(() => batch(noop)))[0] / config.batch);
    tinyTimes.push((await timed(() => batch(tiny)))[0] / config.batch);
  }
  const bridgeTimes = [], schemeTimes = [], plainTimes = [], steps = [], schemeSteps = [];
  for (let i = 0; i < config.transfers; i++) {
    const [bridgeTime, bridgeParts] = await timed(() => bridgeBody(steps));
    check('bridge', bridgeParts);
    bridgeTimes.push(bridgeTime);
    const [schemeTime, schemeParts] = await timed(() => schemeBody(schemeSteps));
    check('scheme', schemeParts);
    schemeTimes.push(schemeTime);
    const [plainTime, plainParts] = await timed(plainBody);
    check('plain', plainParts);
    plainTimes.push(plainTime);
  }

  // What the page does with each chunk's answer, alone: the reply text parsed and its base64
  // decoded into a Uint8Array the way the bridge runtime does (Uint8Array.fromBase64 where the
  // engine has it, else atob and a copy), for 1 MiB in chunks of the size the transfers saw.
  const chunks = median(steps.map((step) => step.chunks));
  const chunkSize = Math.ceil(config.size / chunks);
  let binary = '';
  for (let i = 0; i < chunkSize; i++) binary += String.fromCharCode((i * 7919) & 255);
  const envelope = JSON.stringify({ bytes: btoa(binary) });
  const native = typeof Uint8Array.fromBase64 === 'function';
  const decode = native ? (base64) => Uint8Array.fromBase64(base64) : (base64) => {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  };
  // Each step over all chunks at once, since one chunk takes less than the clock's resolution.
  const parseTimes = [], decodeTimes = [];
  for (let round = 0; round < 7; round++) {
    const t0 = performance.now();
    const parsed = [];
    for (let c = 0; c < chunks; c++) parsed.push(JSON.parse(envelope).bytes);
    const t1 = performance.now();
    let kept = 0;
    for (const base64 of parsed) kept += decode(base64)[kept % chunkSize];
    const t2 = performance.now();
    parseTimes.push(t1 - t0);
    decodeTimes.push(t2 - t1);
    if (kept < 0) throw new Error('unreachable');
  }

  // The bridge alone, without the HTTP client: 1 MiB as answers of a shell command that returns
  // bytes it already holds, in chunks of the size seen above and in four large ones.
  const bridgeOnly = async (size) => {
    const times = [];
    for (let round = 0; round < 7; round++) {
      const [time, parts] = await timed(async () => {
        const parts = [];
        for (let at = 0; at < config.size; at += size) parts.push(await shell.invoke('chunk', { at, size }));
        return parts;
      });
      check(`chunks of ${size}`, parts);
      times.push(time);
    }
    return median(times);
  };
  const commandChunks = await bridgeOnly(chunkSize);
  const commandQuarters = await bridgeOnly(config.size / 4);

  await shell.invoke('report', { results: {
    commandChunks, commandQuarters,
    noop: median(noopTimes), tiny: median(tinyTimes),
    bridgeBody: median(bridgeTimes), schemeBody: median(schemeTimes), plainBody: median(plainTimes),
    schemeHead: median(schemeSteps.map((s) => s.head)), schemeRead: median(schemeSteps.map((s) => s.body)),
    fetch: median(steps.map((s) => s.fetch)), send: median(steps.map((s) => s.send)),
    read: median(steps.map((s) => s.read)), chunks, chunkSize,
    parse: median(parseTimes), decode: median(decodeTimes), decoder: native ? 'Uint8Array.fromBase64' : 'atob and a copy',
  } });
} catch (error) {
  await shell.invoke('report', { error: String(error && error.message || error) });
}
)JS";

class PageAssets final : public vesko::fw::AssetProvider {
public:
    void init(vesko::fw::App&) override {}
    std::optional<Bytes> get(std::string_view key) const override {
        std::string_view file;
        if (key == "/index.html") file = kPage;
        if (key == "/bench.js") file = kScript;
        if (file.empty()) return std::nullopt;
        return Bytes(file.begin(), file.end());
    }
    std::vector<vesko::fw::AssetEntry> iter() const override { return {}; }
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

// Bytes that do not compress and are not all alike, the same on every run.
std::string make_body() {
    std::string body(kBodySize, '\0');
    std::uint32_t state = 0x9e3779b9U;
    for (char& c : body) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state & 0xffU);
    }
    return body;
}

std::uint32_t checksum(std::string_view bytes) {
    std::uint32_t sum = 0;
    for (char c : bytes) sum += static_cast<unsigned char>(c);
    return sum;
}

vesko::fw::Context bench_context() {
    vesko::fw::Context context;
    context.identifier = "org.example.BridgeBench";
    context.product_name = "Bridge Bench";
    context.version = "1.0.0";
    context.package = {"Bridge Bench", "1.0.0"};
    vesko::fw::WindowConfig window;
    window.title = "Bridge Bench";
    window.width = 640;
    window.height = 480;
    window.incognito = true;
    context.windows.push_back(window);
    context.assets = std::make_unique<PageAssets>();
    for (const char* command : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                                "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"})
        context.permissions.commands[command] = vesko::fw::Grant{true, {"main"}, {"http://127.0.0.1:*"}, {}};
    return context;
}

// The shell's share of one chunk's answer: the reply text built with its base64, for 1 MiB in
// chunks of `chunk_size`. Median of 11, in milliseconds.
double encode_ms(const std::string& body, std::size_t chunk_size) {
    std::vector<Bytes> chunks;
    for (std::size_t at = 0; at < body.size(); at += chunk_size) {
        auto part = std::string_view(body).substr(at, chunk_size);
        chunks.emplace_back(part.begin(), part.end());
    }
    std::vector<double> times;
    std::size_t kept = 0;
    for (int round = 0; round < 11; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (const Bytes& chunk : chunks) kept += vesko::fw::reply_bytes(chunk).size();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return kept > 0 ? times[times.size() / 2] : 0.0;
}

std::optional<int> count_arg(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    char* end = nullptr;
    long value = std::strtol(argv[index], &end, 10);
    if (*end != '\0' || value < 1 || value > 100000) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    auto rounds = count_arg(argc, argv, 1, 400);
    auto transfers = count_arg(argc, argv, 2, 15);
    if (!rounds || !transfers || *rounds % kBatch != 0) {
        std::fprintf(stderr, "usage: bridge_bench [no-op round-trips, a multiple of %d, default 400] "
                     "[1 MiB transfers, default 15]\n", kBatch);
        return 2;
    }

    const std::string body = make_body();
    httplib::Server server;
    // Without it, an answer sent in two writes waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // The page's plain fetches come from the asset scheme's origin: the answers allow it.
    server.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    server.Get("/tiny", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    server.Get("/body", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "bridge_bench: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::thread serving([&server] { server.listen_after_bind(); });

    // A fresh home for the web view's data, removed at the end.
    auto home = std::filesystem::temp_directory_path() / ("vesko-bridge-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "cache");
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    nlohmann::json report;
    vesko::fw::App* running = nullptr;
    vesko::fw::Builder builder(bench_context());
    builder.plugin(vesko::fw::http_plugin())
        .invoke_handler([&](vesko::fw::App&, vesko::fw::Invocation& call) {
            auto& responder = *call.responder;
            if (call.command == "noop") {
                responder.resolve(nullptr);
            } else if (call.command == "chunk") {
                // Bytes [at, at + size) of the body, as the HTTP plug-in would answer a read.
                auto at = call.args.value("at", std::size_t{0});
                auto size = call.args.value("size", std::size_t{0});
                auto part = std::string_view(body).substr(std::min(at, body.size()), size);
                responder.resolve_bytes(Bytes(part.begin(), part.end()));
            } else if (call.command == "config") {
                responder.resolve({{"port", port}, {"rounds", *rounds}, {"batch", kBatch}, {"transfers", *transfers},
                                   {"size", body.size()}, {"checksum", checksum(body)}});
            } else if (call.command == "report") {
                report = call.args;
                responder.resolve(nullptr);
                running->exit(0);
            } else {
                return false;
            }
            return true;
        })
        .setup([&](vesko::fw::App& app) -> std::expected<void, std::string> {
            running = &app;
            // A page that hangs ends the run rather than the machine's patience.
            g_timeout_add_seconds(
                300,
                [](gpointer data) {
                    static_cast<vesko::fw::App*>(data)->exit(3);
                    return G_SOURCE_REMOVE;
                },
                &app);
            return {};
        });
    int code = builder.run();
    server.stop();
    serving.join();
    std::filesystem::remove_all(home);

    if (code != 0 || !report.is_object()) {
        std::fprintf(stderr, "bridge_bench: the page did not report (exit code %d)\n", code);
        return 1;
    }
    if (report.contains("error")) {
        std::fprintf(stderr, "bridge_bench: %s\n", report["error"].get<std::string>().c_str());
        return 1;
    }
    const nlohmann::json& r = report["results"];
    auto ms = [&r](const char* key) { return r.at(key).get<double>(); };
    std::printf("bridge: no-op round-trip %.3f ms, plain fetch of a tiny answer %.3f ms (%d each, median of "
                "batches of %d), ratio bridge/plain %.2f\n",
                ms("noop"), ms("tiny"), *rounds, kBatch, ms("noop") / ms("tiny"));
    std::printf("bridge: 1 MiB through fetch_read_body %.0f ms, plain fetch + arrayBuffer %.0f ms (median of %d), "
                "ratio bridge/plain %.2f (target <= 2)\n",
                ms("bridgeBody"), ms("plainBody"), *transfers, ms("bridgeBody") / ms("plainBody"));
    std::printf("bridge: 1 MiB at its app-scheme address %.0f ms (head %.0f ms, body %.0f ms), plain fetch + "
                "arrayBuffer %.0f ms (median of %d), ratio scheme/plain %.2f (target <= 1.3)\n",
                ms("schemeBody"), ms("schemeHead"), ms("schemeRead"), ms("plainBody"), *transfers,
                ms("schemeBody") / ms("plainBody"));
    auto chunks = r.at("chunks").get<double>();
    auto chunk_size = r.at("chunkSize").get<std::size_t>();
    std::printf("bridge: transfer steps: fetch %.0f ms, fetch_send %.0f ms, reads %.0f ms over %.0f chunks of "
                "about %zu bytes\n",
                ms("fetch"), ms("send"), ms("read"), chunks, chunk_size);
    std::printf("bridge: per 1 MiB in those chunks: no-op round-trips %.1f ms, reply text with base64 in the shell "
                "%.1f ms; in the page JSON.parse %.0f ms, decoding (%s) %.0f ms\n",
                ms("noop") * chunks, encode_ms(body, chunk_size), ms("parse"),
                r.at("decoder").get<std::string>().c_str(), ms("decode"));
    std::printf("bridge: 1 MiB as answers of a shell command, without the HTTP client: %.0f chunks %.0f ms, "
                "4 chunks %.0f ms (median of 7)\n",
                chunks, ms("commandChunks"), ms("commandQuarters"));
    return 0;
}
