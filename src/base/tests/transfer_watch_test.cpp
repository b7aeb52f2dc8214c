/*
 * Checks when a download watch tells its caller to give up and what reason it gives. Time is
 * passed in with each keep_going call, so the tests step through minutes without sleeping. The
 * byte count is a running total, and only a change in it restarts the limit.
 */
#include "base/transfer_watch.hpp"

#include <gtest/gtest.h>

namespace vesko::base {
namespace {

using namespace std::chrono_literals;
using Clock = TransferWatch::Clock;

TEST(TransferWatch, NoByteForTheLimitEndsTheTransfer) {
    const Clock::time_point start{};
    TransferWatch watch(60s, {}, start);
    EXPECT_TRUE(watch.keep_going(0, start + 59s));   // connecting: nothing yet, still within
    EXPECT_TRUE(watch.keep_going(10, start + 100s));  // a byte arrived: the clock starts again
    EXPECT_TRUE(watch.keep_going(10, start + 159s));
    // The last change was at 100 s, so at 160 s exactly 60 s have passed; reaching the limit is
    // enough to end.
    EXPECT_FALSE(watch.keep_going(10, start + 160s));
    EXPECT_EQ(watch.ended(), TransferWatch::Ended::Stalled);
    EXPECT_EQ(watch.reason(), "the download stalled: nothing arrived for 60 seconds");
    // The total has grown to 20 here, but an ended watch does not revive.
    EXPECT_FALSE(watch.keep_going(20, start + 161s));  // ended stays ended
}

TEST(TransferWatch, ReasonNamesTheLimit) {
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> cases = {
        {1s, "the download stalled: nothing arrived for 1 second"},
        {250ms, "the download stalled: nothing arrived for 0.25 seconds"},
        {90s, "the download stalled: nothing arrived for 90 seconds"},
    };
    for (const auto& [limit, text] : cases) {
        TransferWatch watch(limit, {}, Clock::time_point{});
        EXPECT_FALSE(watch.keep_going(0, Clock::time_point{} + limit));
        EXPECT_EQ(watch.reason(), text);
    }
}

TEST(TransferWatch, AStopRequestEndsItAtOnce) {
    std::stop_source stop;
    TransferWatch watch(60s, stop.get_token(), Clock::time_point{});
    EXPECT_TRUE(watch.keep_going(5, Clock::time_point{} + 1s));
    // The reason stays empty while the transfer is running.
    EXPECT_EQ(watch.reason(), "");
    stop.request_stop();
    EXPECT_FALSE(watch.keep_going(6, Clock::time_point{} + 2s));
    EXPECT_EQ(watch.ended(), TransferWatch::Ended::Stopped);
    EXPECT_EQ(watch.reason(), "the download was stopped: the program is ending");
}

}  // namespace
}  // namespace vesko::base
