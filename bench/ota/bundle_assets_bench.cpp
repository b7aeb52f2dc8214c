// BundleAssets::get for every file of a served bundle against BuiltinAssets::get for the same
// embedded files. The bundle is the embedded files themselves, written out, so both answer the
// same bytes. Prints the ratio (bundle / embedded).
//
// Usage: bundle_assets_bench [ROUNDS]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/builtin_assets.hpp"
#include "ota/bundle_assets.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    // mkdtemp replaces the trailing X's in place, so the template must be a writable string, and
    // `dir` can be taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "vesko-ota-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;

    vesko::app::BuiltinAssets builtin;
    std::vector<std::string> keys;
    std::size_t bytes = 0;
    for (const auto& entry : builtin.iter()) {
        std::string key(entry.key);
        auto content = builtin.get(key);
        if (!content) return 1;
        // The key's first character is dropped because joining `dir` with a path that starts with
        // '/' would discard `dir` and yield the rooted path.
        fs::path file = dir / key.substr(1);
        fs::create_directories(file.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anything reads the file back.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content->data()),
                                                    static_cast<std::streamsize>(content->size()));
        keys.push_back(std::move(key));
        bytes += content->size();
    }
    auto root = std::make_shared<vesko::ota::ServedRoot>();
    root->dir = dir;
    // The bundle owns a second BuiltinAssets, which leaves `builtin` free for the embedded run.
    vesko::ota::BundleAssets bundle(std::make_unique<vesko::app::BuiltinAssets>(), root);

    // Returns the median in milliseconds of `rounds` passes over all keys; 50 rounds pick sorted
    // index 25, the upper of the two middle samples. A missing file counts as zero bytes.
    auto time = [&](const vesko::fw::AssetProvider& provider) {
        std::vector<double> samples;
        for (int r = 0; r < rounds; ++r) {
            auto start = Clock::now();
            std::size_t seen = 0;
            for (const auto& key : keys) seen += provider.get(key).value_or(vesko::fw::Bytes{}).size();
            samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // Checked after the sample is taken, so it adds nothing to the time; a short or
            // missing answer stops the run.
            if (seen != bytes) std::abort();
        }
        std::sort(samples.begin(), samples.end());
        return samples[samples.size() / 2];
    };
    const double embedded = time(builtin);
    const double served = time(bundle);
    std::printf("%zu files, %zu bytes, %d rounds\n", keys.size(), bytes, rounds);
    std::printf("BuiltinAssets::get, every file: %.3f ms\n", embedded);
    std::printf("BundleAssets::get (bundle served), every file: %.3f ms\n", served);
    std::printf("ratio (bundle / embedded): %.2f x\n", served / embedded);
    fs::remove_all(dir);
    return 0;
}
