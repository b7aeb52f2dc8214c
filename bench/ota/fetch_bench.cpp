// Fetch, verify and unpack one bundle made from the web application's build output, served
// over local HTTPS, against the same work done by curl, minisign -V and tar -xzf on the same
// files. Prints the ratio (ours / tools; at most 1.0 is the target) and the peak memory.
//
// Usage: vesko_ota_bench_fetch WEB_DIST [ROUNDS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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

    struct rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::vector<double> ours;
    for (int i = 0; i < rounds; ++i) {
        const fs::path dir = work.path() / ("ours" + std::to_string(i));
        auto ota = restore_state_in(context, dir);
        auto start = Clock::now();
        auto result = ota_fetch(*ota, options);
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!result || !*result) {
            std::fprintf(stderr, "fetch failed: %s\n", result ? "nothing staged" : result.error().c_str());
            return 1;
        }
        fs::remove_all(dir);
    }
    struct rusage after{};
    getrusage(RUSAGE_SELF, &after);

    // The same work by the tools: the feed document, the archive, the check, the unpacking.
    std::vector<double> tools;
    const std::string feed = server.url("/feed/" + std::string(build_fingerprint()) + "/latest.json");
    for (int i = 0; i < rounds; ++i) {
        const fs::path dir = work.path() / ("tools" + std::to_string(i));
        fs::create_directories(dir);
        const std::string w = work.path().string();
        const std::string pipeline =
            "curl -sf --cacert '" + w + "/ca.pem' '" + feed + "' -o '" + w + "/latest.json' && " +
            "curl -sf --cacert '" + w + "/ca.pem' '" + server.url("/bundle.tar.gz") + "' -o '" + w + "/dl.tar.gz' && " +
            "minisign -Vq -p '" + testing::key_a().public_file.string() + "' -m '" + w + "/dl.tar.gz' -x '" + w +
            "/bundle.tar.gz.minisig' && tar -xzf '" + w + "/dl.tar.gz' -C '" + dir.string() + "'";
        auto start = Clock::now();
        if (sh(pipeline) != 0) {
            std::fprintf(stderr, "pipeline failed\n");
            return 1;
        }
        tools.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        fs::remove_all(dir);
    }

    const double a = median(ours);
    const double b = median(tools);
    std::printf("bundle: %zu bytes compressed, %d rounds\n", archive.size(), rounds);
    std::printf("ota_fetch median: %.2f ms\n", a);
    std::printf("curl + minisign -V + tar -xzf median: %.2f ms\n", b);
    std::printf("ratio (ours / tools): %.2f x  (target: at most 1.0 x)\n", a / b);
    std::printf("peak RSS: %ld KiB before fetching, %ld KiB after (archive %zu KiB)\n", before.ru_maxrss,
                after.ru_maxrss, archive.size() / 1024);
    return 0;
}
