#include "base/threads.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace vesko::base {
namespace {

TEST(StartThread, NamesAndRunsTheThread) {
    std::string seen;
    std::thread thread = start_thread("vesko-test-name-long", [&] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    thread.join();
    EXPECT_EQ(seen, "vesko-test-name");  // the system keeps 15 characters
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own allocator needs address space too, so it cannot run out of it cleanly.
#else
// No room left for another thread's stack, then a thread.
void start_without_address_space() {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_AS, &limit);
    start_thread("vesko-test", [] {}).join();
}

TEST(StartThreadDeathTest, AThreadThatCannotBeCreatedPrintsOneLineAndAborts) {
    EXPECT_DEATH(start_without_address_space(), "^unable to create the thread vesko-test: [^\n]+\n$");
}
#endif

}  // namespace
}  // namespace vesko::base
