// Fuzz target: unpacking hostile archives writes nothing outside the target directory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "ota/ota.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path base = [] {
        std::string pattern = (fs::temp_directory_path() / "vesko-ota-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    const fs::path target = base / "t";
    std::error_code ec;
    fs::remove_all(base / "t", ec);
    fs::create_directories(target);
    (void)vesko::ota::unpack_bundle({data, size}, target);
    // Only the target may exist below the base directory.
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path() != target) std::abort();
    fs::remove_all(target, ec);
    return 0;
}
