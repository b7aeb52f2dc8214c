// URL parsing throughput: our parser against libcurl's URL API on the same inputs, in one run.
// Prints the ratio of the mean times per URL (ours / libcurl's) at the end.
//
//   bench/run builds and runs it; alone: build/bench/url_parse_bench (a build with -DVESKO_BENCHMARKS=ON)

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/url.hpp"

namespace {

// Absolute URLs of the kinds the shell parses: API calls, local servers, links to open.
const std::vector<std::string>& corpus() {
    static const std::vector<std::string> urls = {
        "https://api.example.com/api/v1/workspaces/42/chats?limit=50&cursor=abc#top",
        "http://localhost:8080/api/v1/chat/ws",
        "http://127.0.0.1:5173/",
        "https://docs.example.com/guide/getting-started/install.html",
        "mailto:someone@example.com?subject=Hello",
        "https://user:secret@files.example.com:8443/a/b/../c/./d.txt?x=1",
        "http://[2001:db8::1]:8080/path",
        "https://EXAMPLE.COM/%7Euser/index.html",
        "http://0x7f.1/",
        "https://bücher.example/katalog",
    };
    return urls;
}

void BM_ParseUrlVesko(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& text : corpus()) {
            auto url = vesko::base::parse_url(text);
            if (url) {
                std::string href = url->href();
                benchmark::DoNotOptimize(href);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus().size()));
}
BENCHMARK(BM_ParseUrlVesko);

void BM_ParseUrlCurl(benchmark::State& state) {
    CURLU* handle = curl_url();
    for (auto _ : state) {
        for (const auto& text : corpus()) {
            CURLUcode rc = curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
            char* out = nullptr;
            if (rc == CURLUE_OK && curl_url_get(handle, CURLUPART_URL, &out, 0) == CURLUE_OK) curl_free(out);
            benchmark::DoNotOptimize(rc);
        }
    }
    curl_url_cleanup(handle);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus().size()));
}
BENCHMARK(BM_ParseUrlCurl);

// Keeps each benchmark's real time per iteration (averaged over repetitions) for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text: the output is read in logs
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (mean) means_[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (run.run_type != Run::RT_Iteration) continue;
            auto& [sum, count] = times_[run.run_name.function_name];
            sum += run.GetAdjustedRealTime();
            ++count;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        if (auto mean = means_.find(name); mean != means_.end()) return mean->second;
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second.first / it->second.second;
    }

private:
    std::map<std::string, std::pair<double, int>> times_;
    std::map<std::string, double> means_;  // sum of mean times, repetitions
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.time("BM_ParseUrlVesko");
    double baseline = reporter.time("BM_ParseUrlCurl");
    if (ours > 0 && baseline > 0) std::printf("ratio parse+serialise, ours / libcurl: %.2f\n", ours / baseline);
    benchmark::Shutdown();
    return 0;
}
