#include "base/file_mask.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>

namespace vesko::base {
namespace {

std::mutex mask_mutex;
std::optional<mode_t> started_mask;  // set once the private mask is in force

}  // namespace

void keep_files_private() {
    std::lock_guard lock(mask_mutex);
    const mode_t before = ::umask(PRIVATE_FILE_MASK);
    if (!started_mask) started_mask = before;
}

void with_started_file_mask(const std::function<void()>& start) {
    std::lock_guard lock(mask_mutex);
    if (!started_mask) return start();
    // Only for the moment of the start: a file this process writes meanwhile lies in a private
    // folder all the same.
    ::umask(*started_mask);
    start();
    ::umask(PRIVATE_FILE_MASK);
}

void make_private(const std::filesystem::path& dir, bool contents) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(dir, error);
    const auto others = fs::perms::group_all | fs::perms::others_all;
    fs::permissions(dir, others, fs::perm_options::remove | fs::perm_options::nofollow, error);
    if (!contents) return;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_symlink(error)) continue;
        fs::permissions(it->path(), others, fs::perm_options::remove | fs::perm_options::nofollow, error);
        error.clear();
    }
}

}  // namespace vesko::base
