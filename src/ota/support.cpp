// Small helpers: semantic versions and base64 (from base), file reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/base64.hpp"
#include "base/semver.hpp"
#include "ota/internal.hpp"

namespace vesko::ota::detail {

Result<void> check_version(std::string_view text) {
    auto version = base::parse_version(text);
    if (!version) return std::unexpected(std::move(version.error()));
    return {};
}

// An empty result means that at least one text is no version, which a caller must tell apart from
// "equal". "1.0.0-rc.1" against "1.0.0" gives less, "1.2" against anything gives nothing.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
    auto va = base::parse_version(a);
    auto vb = base::parse_version(b);
    if (!va || !vb) return std::nullopt;
    return *va <=> *vb;
}

Result<std::string> decode_base64(std::string_view text) {
    auto bytes = base::base64_decode(text);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return std::string(bytes->begin(), bytes->end());
}

namespace {

template <class Container>
std::optional<Container> read_whole(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info{};
    // The check uses the open descriptor, so it describes the file that is then read. Opening a
    // directory read-only succeeds on POSIX, hence the explicit test for a regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Sized from fstat; a file that grew meanwhile is read on to its end.
    Container out(static_cast<std::size_t>(info.st_size), {});
    std::size_t used = 0;
    char extra[16384];
    while (true) {
        const bool in_place = used < out.size();
        // The buffer is passed only while it has room left, so a result of 0 means end of file and
        // not a zero-length request. With 10 bytes from fstat and 12 in the file, 10 land in
        // place, the other 2 arrive through extra, and size and used then stay equal.
        ssize_t n = in_place ? ::read(fd, out.data() + used, out.size() - used) : ::read(fd, extra, sizeof extra);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (!in_place) out.insert(out.end(), extra, extra + n);
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the filler when the file turned out shorter than fstat reported.
    out.resize(used);
    return out;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) { return read_whole<std::string>(path); }

std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path) {
    return read_whole<std::vector<std::uint8_t>>(path);
}

}  // namespace vesko::ota::detail
