// Build-time generator of the embedded file table.
//
//   embed_assets --dist DIR --cpp OUT.cpp --blob OUT.bin [--cache DIR] [--extra /KEY=FILE]...
//
// Reads every regular file under DIR (the web application's build output), compresses each with
// Brotli at quality 11 and writes:
//   - OUT.bin: the compressed files one after another;
//   - OUT.cpp: the blob pulled in with .incbin (so a large table still compiles in well under a
//     second), the records in key order, the perfect-hash seeds and slots, and the sha256 source
//     expressions of every inline script of the HTML pages.
// Keys are the paths relative to DIR with a leading "/". Fails when DIR has no index.html.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "app/asset_hash.hpp"

namespace fs = std::filesystem;

namespace {

struct Input {
    std::string key;
    fs::path path;
    std::string data;
    std::string stored;
};

std::expected<std::string, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot open " + path.string());
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("cannot read " + path.string());
    return data;
}

std::expected<std::string, std::string> compress(std::string_view data) {
    std::size_t capacity = BrotliEncoderMaxCompressedSize(data.size());
    if (capacity == 0) return std::unexpected("file too large to compress");
    std::string out(capacity, '\0');
    std::size_t size = capacity;
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                              data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
        return std::unexpected("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string base64(const unsigned char* data, std::size_t size) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16;
        if (i + 1 < size) n |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (i + 2 < size) n |= data[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < size ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < size ? alphabet[n & 63] : '=';
    }
    return out;
}

std::string sha256_source(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return "'sha256-" + base64(digest, length) + "'";
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The bodies of the page's inline scripts: <script> elements without a src attribute.
std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    const std::string folded = lower(html);
    std::size_t at = 0;
    while ((at = folded.find("<script", at)) != std::string::npos) {
        std::size_t tag_end = folded.find('>', at);
        if (tag_end == std::string::npos) break;
        std::string_view attributes = std::string_view(folded).substr(at + 7, tag_end - at - 7);
        bool has_src = false;
        for (std::size_t p = attributes.find("src"); p != std::string_view::npos; p = attributes.find("src", p + 1)) {
            bool starts = p == 0 || std::isspace(static_cast<unsigned char>(attributes[p - 1]));
            std::size_t q = p + 3;
            while (q < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[q]))) ++q;
            if (starts && q < attributes.size() && attributes[q] == '=') has_src = true;
        }
        std::size_t body = tag_end + 1;
        std::size_t close = folded.find("</script", body);
        if (close == std::string::npos) break;
        if (!has_src) scripts.push_back(html.substr(body, close - body));
        at = close + 8;
    }
    return scripts;
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The compression cache (--cache DIR) keeps each file's compressed bytes under the sha256 of
// its content, so a rebuild compresses only changed files and a second table over the same
// files compresses nothing. Entries are written to a temporary name and renamed into place, so
// a reader never sees half an entry. Best effort: a cache failure only costs time.
void store_cached(const fs::path& path, const std::string& stored) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".tmp" + std::to_string(::getpid()) + "-" +
                               std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
        if (!out) {
            fs::remove(temporary, ec);
            return;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
}

// A C++ string literal holding exactly `text`.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '@' || c == ' ') {
            out += static_cast<char>(c);
        } else {
            const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                  static_cast<char>('0' + (c & 7)), '\0'};
            out += octal;
        }
    }
    return out + "\"";
}

// `text` escaped for an assembler string, then for a C++ string literal around it.
std::string asm_string(std::string_view text) {
    auto escape = [](std::string_view in) {
        std::string out;
        for (char c : in) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    };
    return escape(escape(text));
}

struct PerfectHash {
    std::vector<std::uint32_t> seeds;
    std::vector<std::uint32_t> slots;
};

std::expected<PerfectHash, std::string> build_perfect_hash(const std::vector<Input>& inputs) {
    const auto n = static_cast<std::uint32_t>(inputs.size());
    const std::uint32_t bucket_count = std::max<std::uint32_t>(1, (n + 3) / 4);
    std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
    for (std::uint32_t i = 0; i < n; ++i) buckets[vesko::app::asset_hash(inputs[i].key, 0) % bucket_count].push_back(i);
    std::vector<std::uint32_t> order(bucket_count);
    for (std::uint32_t b = 0; b < bucket_count; ++b) order[b] = b;
    std::ranges::stable_sort(order, [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHash table{std::vector<std::uint32_t>(bucket_count, 0), std::vector<std::uint32_t>(n, UINT32_MAX)};
    for (std::uint32_t b : order) {
        if (buckets[b].empty()) continue;
        bool placed = false;
        for (std::uint32_t seed = 1; seed < (1U << 24) && !placed; ++seed) {
            std::vector<std::uint32_t> taken;
            placed = true;
            for (std::uint32_t i : buckets[b]) {
                auto slot = static_cast<std::uint32_t>(vesko::app::asset_hash(inputs[i].key, seed) % n);
                if (table.slots[slot] != UINT32_MAX || std::ranges::find(taken, slot) != taken.end()) {
                    placed = false;
                    break;
                }
                taken.push_back(slot);
            }
            if (placed) {
                table.seeds[b] = seed;
                for (std::size_t k = 0; k < taken.size(); ++k) table.slots[taken[k]] = buckets[b][k];
            }
        }
        if (!placed) return std::unexpected("no perfect hash found for the file keys");
    }
    return table;
}

std::expected<std::vector<Input>, std::string> collect(const fs::path& dist,
                                                       const std::vector<std::pair<std::string, fs::path>>& extras) {
    std::error_code ec;
    if (!fs::is_regular_file(dist / "index.html", ec)) {
        return std::unexpected(dist.string() +
                               " has no index.html: build the web application first (cd web && npm run build)");
    }
    std::vector<Input> inputs;
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        inputs.push_back({"/" + fs::relative(it->path(), dist).generic_string(), it->path(), {}, {}});
    }
    if (ec) return std::unexpected("cannot list " + dist.string() + ": " + ec.message());
    for (const auto& [key, path] : extras) inputs.push_back({key, path, {}, {}});
    std::ranges::sort(inputs, {}, &Input::key);
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        if (inputs[i].key == inputs[i - 1].key) return std::unexpected("duplicate key " + inputs[i].key);
    }
    return inputs;
}

// Drops the entries of files that are no longer part of the table.
void prune_cache(const fs::path& cache, const std::vector<Input>& inputs) {
    std::set<std::string> used;
    for (const auto& input : inputs) used.insert(sha256_hex(input.data) + ".br");
    std::error_code ec;
    for (auto it = fs::directory_iterator(cache, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".br") && !used.contains(name)) fs::remove(it->path(), ec);
    }
}

int fail(std::string_view message) {
    std::cerr << "embed_assets: error: " << message << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dist, cpp_out, blob_out, cache;
    std::vector<std::pair<std::string, fs::path>> extras;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        std::string_view value = argv[i + 1];
        if (flag == "--dist") dist = value;
        else if (flag == "--cpp") cpp_out = value;
        else if (flag == "--blob") blob_out = value;
        else if (flag == "--cache") cache = value;
        else if (flag == "--extra") {
            auto eq = value.find('=');
            if (eq == std::string_view::npos || !value.starts_with('/')) return fail("--extra takes /KEY=FILE");
            extras.emplace_back(std::string(value.substr(0, eq)), fs::path(value.substr(eq + 1)));
        } else {
            return fail("unknown option " + std::string(flag));
        }
    }
    if (argc % 2 == 0 || dist.empty() || cpp_out.empty() || blob_out.empty()) {
        return fail("usage: embed_assets --dist DIR --cpp OUT.cpp --blob OUT.bin [--cache DIR] [--extra /KEY=FILE]...");
    }

    auto inputs = collect(dist, extras);
    if (!inputs) return fail(inputs.error());
    for (auto& input : *inputs) {
        auto data = read_file(input.path);
        if (!data) return fail(data.error());
        input.data = std::move(*data);
    }

    // Quality 11 is slow; spread the files over at most four threads (the machine is shared).
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::min(4U, std::max(1U, std::thread::hardware_concurrency())); ++t) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < inputs->size();) {
                Input& input = (*inputs)[i];
                const fs::path cached = cache.empty() ? fs::path() : cache / (sha256_hex(input.data) + ".br");
                if (!cached.empty()) {
                    if (auto hit = read_file(cached)) {
                        input.stored = std::move(*hit);
                        continue;
                    }
                }
                auto stored = compress(input.data);
                if (!stored) {
                    failed = true;
                    return;
                }
                input.stored = std::move(*stored);
                if (!cached.empty()) store_cached(cached, input.stored);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    if (failed) return fail("brotli compression failed");
    if (!cache.empty()) prune_cache(cache, *inputs);

    auto hash = build_perfect_hash(*inputs);
    if (!hash) return fail(hash.error());

    std::vector<std::string> csp;
    std::set<std::string> seen;
    for (const auto& input : *inputs) {
        if (!input.key.ends_with(".html") && !input.key.ends_with(".htm")) continue;
        for (auto script : inline_scripts(input.data)) {
            auto source = sha256_source(script);
            if (seen.insert(source).second) csp.push_back(std::move(source));
        }
    }

    std::ofstream blob(blob_out, std::ios::binary | std::ios::trunc);
    std::uint64_t offset = 0, stored_total = 0, unpacked_total = 0;
    std::string records;
    for (const auto& input : *inputs) {
        blob.write(input.stored.data(), static_cast<std::streamsize>(input.stored.size()));
        records += "    {" + literal(input.key) + ", " + std::to_string(offset) + ", " +
                   std::to_string(input.stored.size()) + ", " + std::to_string(input.data.size()) + "},\n";
        offset += input.stored.size();
        stored_total += input.stored.size();
        unpacked_total += input.data.size();
    }
    blob.close();
    if (!blob) return fail("cannot write " + blob_out.string());

    auto join = [](const std::vector<std::uint32_t>& values) {
        std::string out;
        for (std::size_t i = 0; i < values.size(); ++i) out += (i % 16 ? " " : "\n    ") + std::to_string(values[i]) + ",";
        return out;
    };
    std::string csp_list;
    for (const auto& source : csp) csp_list += "    " + literal(source) + ",\n";

    std::ofstream cpp(cpp_out, std::ios::trunc);
    cpp << "// Generated by embed_assets from " << dist.generic_string() << "; do not edit.\n"
        << "#include <cstdint>\n#include <string_view>\n\n#include \"app/asset_hash.hpp\"\n\n"
        << "asm(\".section .rodata\\n.balign 16\\n.globl vesko_app_asset_blob\\n.hidden vesko_app_asset_blob\\n"
        << "vesko_app_asset_blob:\\n.incbin \\\"" << asm_string(fs::absolute(blob_out).string())
        << "\\\"\\n.byte 0\\n.previous\\n\");\n"
        << "extern \"C\" const std::uint8_t vesko_app_asset_blob[];\n\n"
        << "namespace vesko::app {\n\nconst AssetTable& embedded_asset_table();\n\nnamespace {\n\n"
        << "using namespace std::string_view_literals;\n\n"
        << "constexpr AssetRecord records[] = {\n" << records << "};\n\n"
        << "constexpr std::uint32_t seeds[] = {" << join(hash->seeds) << "\n};\n\n"
        << "constexpr std::uint32_t slots[] = {" << join(hash->slots) << "\n};\n\n"
        << "constexpr std::string_view csp[] = {\n" << csp_list << "    {},\n};\n\n"
        << "}  // namespace\n\n"
        << "const AssetTable& embedded_asset_table() {\n"
        << "    static const AssetTable table{records, " << inputs->size() << ", seeds, " << hash->seeds.size()
        << ", slots, vesko_app_asset_blob, csp, " << csp.size() << "};\n"
        << "    return table;\n}\n\n}  // namespace vesko::app\n";
    cpp.close();
    if (!cpp) return fail("cannot write " + cpp_out.string());

    std::cout << "embedded " << inputs->size() << " files: " << stored_total << " bytes stored, " << unpacked_total
              << " bytes unpacked, " << csp.size() << " script hashes\n";
    return 0;
}
