// Fetch, verify and unpack one bundle made from the web application's build output, served
// over local HTTPS, against the same work done by curl, minisign -V and tar -xzf on the same
// files, in alternating rounds. Prints the ratio (ours / tools; at most 0.75 is the target) and
// the peak memory.
//
// Usage: ota_fetch_bench WEB_DIST [ROUNDS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "../../src/ota/tests/fixtures.hpp"
#include "ota/ota.hpp"

namespace fs = std::filesystem;
using namespace vesko::ota;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int sh(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WEB_DIST [ROUNDS]\n", argv[0]);
        return 2;
    }
    const fs::path dist = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    testing::TempDir work;

    // The bundle: tar + gzip of the build output, as the release feed publishes it.
    const fs::path archive_file = work.path() / "bundle.tar.gz";
    if (sh("tar -C '" + dist.string() + "' -czf '" + archive_file.string() + "' .") != 0) return 1;
    const std::string archive = testing::read_text(archive_file);
    const std::string signature = testing::sign(testing::key_a(), archive, "version:0.13.0");
    testing::write_text(work.path() / "bundle.tar.gz.minisig", signature);

    testing::TestServer server;
    // The tools trust what the updater trusts: the Mozilla set plus the test certificate.
    testing::write_text(work.path() / "ca.pem",
                        testing::read_text("/etc/ssl/certs/ca-certificates.crt") + "\n" + server.ca_pem());
    server.serve("/bundle.tar.gz", archive);
    server.serve("/feed/" + std::string(build_fingerprint()) + "/latest.json",
                 nlohmann::json{{"version", "0.13.0"},
                                {"url", server.url("/bundle.tar.gz")},
                                {"signature", testing::base64(signature)}}
                     .dump());
    FetchOptions options;
    options.feed_url = server.url("/feed");
    options.http.extra_ca_pem = server.ca_pem();
    vesko::fw::Context context;
    context.identifier = "cloud.vesko.bench";
    context.version = "0.12.0";
    context.plugins["updater"] = {{"pubkey", testing::key_a().pubkey_b64}};

    // The same work by the tools: the feed document, the archive, the check, the unpacking.
    const std::string feed = server.url("/feed/" + std::string(build_fingerprint()) + "/latest.json");
    const std::string w = work.path().string();
    auto run_ours = [&](int i) -> std::optional<double> {
        const fs::path dir = work.path() / ("ours" + std::to_string(i));
        auto ota = restore_state_in(context, dir);
        auto start = Clock::now();
        auto result = ota_fetch(*ota, options);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!result || !*result) {
            std::fprintf(stderr, "fetch failed: %s\n", result ? "nothing staged" : result.error().c_str());
            return std::nullopt;
        }
        fs::remove_all(dir);
        return ms;
    };
    auto run_tools = [&](int i) -> std::optional<double> {
        const fs::path dir = work.path() / ("tools" + std::to_string(i));
        fs::create_directories(dir);
        const std::string pipeline =
            "curl -sf --cacert '" + w + "/ca.pem' '" + feed + "' -o '" + w + "/latest.json' && " +
            "curl -sf --cacert '" + w + "/ca.pem' '" + server.url("/bundle.tar.gz") + "' -o '" + w + "/dl.tar.gz' && " +
            "minisign -Vq -p '" + testing::key_a().public_file.string() + "' -m '" + w + "/dl.tar.gz' -x '" + w +
            "/bundle.tar.gz.minisig' && tar -xzf '" + w + "/dl.tar.gz' -C '" + dir.string() + "'";
        auto start = Clock::now();
        if (sh(pipeline) != 0) {
            std::fprintf(stderr, "pipeline failed\n");
            return std::nullopt;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        fs::remove_all(dir);
        return ms;
    };

    struct rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // Alternating rounds, each side first in turn, so that a change in the machine's load falls
    // on both; one unmeasured round of each first.
    if (!run_ours(-1) || !run_tools(-1)) return 1;
    std::vector<double> ours, tools, ratios;
    for (int i = 0; i < rounds; ++i) {
        std::optional<double> a, b;
        if (i % 2 == 0) {
            a = run_ours(i);
            b = run_tools(i);
        } else {
            b = run_tools(i);
            a = run_ours(i);
        }
        if (!a || !b) return 1;
        ours.push_back(*a);
        tools.push_back(*b);
        ratios.push_back(*a / *b);
    }
    struct rusage after{};
    getrusage(RUSAGE_SELF, &after);

    // Where ota_fetch's time goes: its steps alone, the same number of rounds.
    std::vector<double> feed_ms, archive_ms, verify_ms, unpack_ms;
    auto pubkey_text = decode_base64_text(testing::key_a().pubkey_b64);
    if (!pubkey_text) return 1;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        auto document = download_capped(feed, options.http);
        auto t1 = Clock::now();
        auto bytes = download_capped(server.url("/bundle.tar.gz"), options.http);
        auto t2 = Clock::now();
        if (!document || !bytes) return 1;
        if (!verify_bundle(*bytes, *pubkey_text, signature, "0.13.0")) return 1;
        auto t3 = Clock::now();
        const fs::path dir = work.path() / ("steps" + std::to_string(i));
        fs::create_directories(dir);
        auto t4 = Clock::now();
        if (!unpack_bundle(*bytes, dir, {})) return 1;
        auto t5 = Clock::now();
        fs::remove_all(dir);
        const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
        feed_ms.push_back(ms(t0, t1));
        archive_ms.push_back(ms(t1, t2));
        verify_ms.push_back(ms(t2, t3));
        unpack_ms.push_back(ms(t4, t5));
    }

    const double a = median(ours);
    const double b = median(tools);
    std::printf("bundle: %zu bytes compressed, %d rounds\n", archive.size(), rounds);
    std::printf("ota_fetch median: %.2f ms\n", a);
    std::printf("curl + minisign -V + tar -xzf median: %.2f ms\n", b);
    std::printf("ratio (ours / tools): %.2f x, median of the rounds' ratios %.2f x (alternating rounds; target: at most 0.75 x)\n",
                a / b, median(ratios));
    std::printf("ota_fetch steps (median): feed %.2f ms, archive %.2f ms, verify %.2f ms, unpack %.2f ms\n",
                median(feed_ms), median(archive_ms), median(verify_ms), median(unpack_ms));
    std::printf("peak RSS of this process, the local server included: %ld KiB before fetching, %ld KiB after (archive %zu KiB)\n", before.ru_maxrss,
                after.ru_maxrss, archive.size() / 1024);
    return 0;
}
