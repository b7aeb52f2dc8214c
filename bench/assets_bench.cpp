// Asset serving: every embedded file through BuiltinAssets::get (a Brotli decompression per
// call) against reading the same unpacked files from disk (page cache warm), and the bytes the
// table stores against the bytes it unpacks to.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/builtin_assets.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

template <class F>
double time_ms(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const vesko::app::BuiltinAssets assets;
    const auto entries = assets.iter();
    std::vector<std::string> keys;
    std::size_t stored = 0, unpacked = 0;
    for (const auto& entry : entries) {
        keys.emplace_back(entry.key);
        stored += entry.bytes.size();
        unpacked += assets.get(entry.key)->size();
    }
    std::vector<fs::path> files;
    for (const auto& key : keys) files.push_back(fs::path(VESKO_WEB_DIST) / key.substr(1));

    std::size_t sink = 0;
    auto through_get = [&] {
        for (const auto& key : keys) sink += assets.get(key)->size();
    };
    auto from_disk = [&] {
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<char> bytes(fs::file_size(file));
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            sink += static_cast<std::size_t>(in.gcount());
        }
    };
    through_get();
    from_disk();

    std::vector<double> get_ms, disk_ms;
    for (int round = 0; round < 21; ++round) {
        get_ms.push_back(time_ms(through_get));
        disk_ms.push_back(time_ms(from_disk));
    }
    const double g = median(get_ms), d = median(disk_ms);
    std::printf("assets: %zu files, %zu bytes stored, %zu bytes unpacked (stored/unpacked %.3f)\n", keys.size(),
                stored, unpacked, static_cast<double>(stored) / static_cast<double>(unpacked));
    std::printf("assets: all files through get %.3f ms, from disk %.3f ms (median of 21), ratio get/disk %.2f\n", g, d,
                g / d);
    return sink == 0 ? 1 : 0;
}
