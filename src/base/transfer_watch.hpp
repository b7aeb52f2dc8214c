#pragma once

// The progress rule of a download: no byte for a while ends it (a suspended connection must not
// hold a worker for ever), and so does the program ending. Pure bookkeeping; the HTTP client's
// progress callback feeds it.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

namespace vesko::base {

// A download that receives nothing for this long fails, so a suspended connection cannot hold a
// worker for ever.
inline constexpr std::chrono::milliseconds DOWNLOAD_STALL_LIMIT{60'000};

class TransferWatch {
public:
    using Clock = std::chrono::steady_clock;

    TransferWatch(std::chrono::milliseconds stall_limit, std::stop_token stop, Clock::time_point now = Clock::now());

    // Called with the bytes received so far (body and headers alike count as arriving); false
    // when the transfer must end now.
    bool keep_going(std::uint64_t received, Clock::time_point now = Clock::now());

    enum class Ended { No, Stalled, Stopped };
    [[nodiscard]] Ended ended() const { return ended_; }
    // Why it ended, as the updater tells it ("the download stalled: nothing arrived for 60
    // seconds"); empty while it has not.
    [[nodiscard]] std::string reason() const;

private:
    std::chrono::milliseconds stall_limit_;
    std::stop_token stop_;
    std::uint64_t received_ = 0;
    Clock::time_point last_progress_;
    Ended ended_ = Ended::No;
};

}  // namespace vesko::base
