// Unpacking a bundle archive (gzip + tar) entry by entry, writing only directories and regular
// files, and only below the target directory.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "ota/ota.hpp"

namespace vesko::ota {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view UNPACK_STOPPED = "the unpacking was stopped: the program is ending";

// Lets unique_ptr free the reader on each early return of unpack_bundle.
struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The library's text can be null when no error was recorded, so the caller supplies words for that
// case.
std::string archive_error(archive* a, std::string_view fallback) {
    const char* text = archive_error_string(a);
    return text && *text ? std::string(text) : std::string(fallback);
}

// The entry's path relative to the target: only plain names and "." components. None for a
// root, a "..", or an empty path.
std::optional<fs::path> safe_relative(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    fs::path out;
    std::size_t start = 0;
    // For a//b/./c.txt the parts are a, an empty one, b, "." and c.txt, which gives a/b/c.txt.
    // With a trailing slash, start reaches path.size() and the last part is simply empty.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Refused wherever it stands, even in a/../b, which would stay inside the target. Whole
        // components are compared, so a name such as "..x" passes.
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Can be empty without being an error: "./" leaves no names and means the target directory
    // itself.
    return out;
}

Result<void> write_file(const fs::path& path, const std::vector<char>& data) {
    // O_NOFOLLOW makes the open fail if the last component is a symlink; it does not cover parent
    // directories. O_TRUNC lets a later entry of the same name replace an earlier one. The mode is
    // 0666 less the umask, never the archive's.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop continues from the count already done.
    // Empty data skips it and leaves an empty file.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, so the reason for the failed write is kept first.
            int saved = errno;
            ::close(fd);
            return std::unexpected(std::error_code(saved, std::generic_category()).message());
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    return {};
}

// Directories that already exist are no error, so repeated entries and shared parents are fine.
Result<void> make_dirs(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

}  // namespace

// Works in one pass, so entries written before an error or a stop remain under the target
// directory. The bytes are read in place and must stay valid during the call.
Result<void> unpack_bundle(std::span<const std::uint8_t> bytes, const fs::path& into, const std::stop_token& stop) {
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader) return std::unexpected(std::string("could not start the archive reader"));
    archive* a = reader.get();
    // Only gzip and tar are enabled, but the library also passes uncompressed input through, which
    // is why the filter is checked for each entry below.
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::unexpected(archive_error(a, "the bundle is not a gzip-compressed tar archive"));

    std::vector<char> content;
    while (true) {
        // Checked once per entry, so an entry already begun is finished before a stop takes
        // effect.
        if (stop.stop_requested()) return std::unexpected(std::string(UNPACK_STOPPED));
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        // A warning still comes with a usable entry, so only harder failures end the unpacking.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return std::unexpected(archive_error(a, "corrupt archive"));
        // The archive must really be compressed: a plain tar is not the bundle format.
        if (archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP)
            return std::unexpected(std::string("the bundle is not gzip-compressed"));

        const char* raw_path = archive_entry_pathname(entry);
        // A missing name becomes an empty one, which safe_relative refuses.
        std::string_view entry_path = raw_path ? raw_path : "";
        // The path test comes before the type test, so a hostile link name is refused too.
        auto relative = safe_relative(entry_path);
        if (!relative) return std::unexpected("unsafe path in the bundle: " + std::string(entry_path));

        // A hard link can carry the type of a regular file, so the type alone would not keep it
        // out.
        const bool hard_link = archive_entry_hardlink(entry) != nullptr;
        const auto type = archive_entry_filetype(entry);
        const fs::path target = into / *relative;
        if (!hard_link && type == AE_IFDIR) {
            if (auto made = make_dirs(target); !made) return made;
        } else if (!hard_link && type == AE_IFREG) {
            if (auto made = make_dirs(target.parent_path()); !made) return made;
            // Emptied for each file while its capacity is reused. The whole file is collected
            // before write_file opens the target, so corrupt data leaves no partial file for this
            // entry.
            content.clear();
            char buffer[32768];
            while (true) {
                la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
                if (n < 0) return std::unexpected(archive_error(a, "corrupt archive"));
                if (n == 0) break;
                content.insert(content.end(), buffer, buffer + n);
            }
            if (auto written = write_file(target, content); !written) return written;
        }
        // Links, devices, FIFOs and unknown kinds are skipped; their data is never read.
    }
    return {};
}

}  // namespace vesko::ota
