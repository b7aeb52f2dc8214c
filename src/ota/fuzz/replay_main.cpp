// A deterministic driver for the fuzz targets where libFuzzer cannot be linked: runs every
// seed file given on the command line, then a fixed number of mutations of them (byte flips,
// truncations, insertions) from a fixed random seed. Usage: target RUNS SEED_FILE...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s RUNS [SEED_FILE...]\n", argv[0]);
        return 2;
    }
    const long runs = std::strtol(argv[1], nullptr, 10);
    std::vector<std::string> seeds;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) seeds.emplace_back();
    for (const auto& seed : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
    std::mt19937_64 random(20261221);
    for (long run = 0; run < runs; ++run) {
        std::string input = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const auto where = input.empty() ? 0 : random() % input.size();
            switch (random() % 4) {
                case 0: if (!input.empty()) input[where] = static_cast<char>(random()); break;
                case 1: if (!input.empty()) input[where] ^= static_cast<char>(1u << (random() % 8)); break;
                case 2: input.insert(input.begin() + static_cast<long>(where), static_cast<char>(random())); break;
                case 3: input.resize(where); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    std::printf("%ld runs\n", runs);
    return 0;
}
