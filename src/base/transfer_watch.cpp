/*
 * Decides, from byte counts and times handed in, whether a download may go on. keep_going() stores
 * the first reason to end in ended_, after which it returns false for good, and reason() turns
 * that verdict into a message. No lock is taken, so the calls must not overlap.
 */
#include "base/transfer_watch.hpp"

#include <cstdio>

namespace vesko::base {

TransferWatch::TransferWatch(std::chrono::milliseconds stall_limit, std::stop_token stop, Clock::time_point now)
    : stall_limit_(stall_limit), stop_(std::move(stop)), last_progress_(now) {}

bool TransferWatch::keep_going(std::uint64_t received, Clock::time_point now) {
    if (ended_ != Ended::No) return false;
    // Tested before progress, so a transfer that is still receiving bytes ends as well.
    if (stop_.stop_requested()) {
        ended_ = Ended::Stopped;
        return false;
    }
    // Any change in the count restarts the stall clock, a lower count included.
    if (received != received_) {
        received_ = received;
        last_progress_ = now;
        return true;
    }
    if (now - last_progress_ >= stall_limit_) {
        ended_ = Ended::Stalled;
        return false;
    }
    return true;
}

std::string TransferWatch::reason() const {
    switch (ended_) {
        case Ended::Stalled: {
            // Whole seconds as such ("60 seconds"); a shorter limit (tests) with its fraction.
            const auto ms = stall_limit_.count();
            char amount[32];
            if (ms % 1000 == 0) {
                std::snprintf(amount, sizeof amount, "%lld", static_cast<long long>(ms / 1000));
            } else {
                // 250 ms gives "0.25" and 1500 ms gives "1.5".
                std::snprintf(amount, sizeof amount, "%.3g", static_cast<double>(ms) / 1000.0);
            }
            return std::string("the download stalled: nothing arrived for ") + amount + (ms == 1000 ? " second" : " seconds");
        }
        case Ended::Stopped: return "the download was stopped: the program is ending";
        case Ended::No: break;
    }
    return {};
}

}  // namespace vesko::base
