// What the program writes is private to the user: its data folders and the web engine's files
// (local storage among them, which holds the login when no secret store answers) are made with
// the modes 0700 and 0600. The file-mode mask is the one way to reach files that the web
// engine's own processes create, as they inherit it; programs the shell starts for the user (the
// link opener) get back the mask the program was started with.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace vesko::base {

inline constexpr mode_t PRIVATE_FILE_MASK = 077;

// Sets the private mask for the rest of the run, remembering the one the program had.
void keep_files_private();

// Runs `start` (which starts another program) with the mask the program was started with.
void with_started_file_mask(const std::function<void()>& start);

// Creates `dir` with its parents when missing, and takes group and others' access away from it
// and, with `contents`, from everything inside it (what an older version wrote before). Best
// effort: a failure leaves things as they are.
void make_private(const std::filesystem::path& dir, bool contents);

}  // namespace vesko::base
