// Status, apply, confirm and the watchdog that rolls back an unconfirmed bundle.
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "framework/app.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {

OtaStatus ota_status(const Ota& ota) {
    OtaStatus status;
    {
        std::lock_guard guard(ota.state_mutex);
        status.active = ota.state.active;
        status.staged = ota.state.staged;
    }
    status.enabled = ota.pubkey.has_value();
    return status;
}

nlohmann::ordered_json to_json(const OtaStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["enabled"] = status.enabled;
    out["active"] = status.active ? nlohmann::ordered_json(*status.active) : nullptr;
    out["staged"] = status.staged ? nlohmann::ordered_json(*status.staged) : nullptr;
    return out;
}

bool ota_apply(fw::App& app, Ota& ota) {
    std::string version;
    {
        std::lock_guard guard(ota.state_mutex);
        if (!ota.state.staged) return false;
        version = std::move(*ota.state.staged);
        ota.state.staged.reset();
        ota.state.active = version;
        ota.state.pending = true;
    }
    {
        std::unique_lock write(ota.root->lock);
        ota.root->dir = ota.bundle_dir(version);
    }
    save_state(ota);
    spawn_watch_pending(app, ota.shared_from_this(), std::move(version));
    return true;
}

void ota_confirm(fw::App& app, Ota& ota) {
    bool was_pending;
    {
        std::lock_guard guard(ota.state_mutex);
        was_pending = ota.state.pending;
        ota.state.pending = false;
    }
    if (!was_pending) return;
    save_state(ota);
    // The prune waits for a fetch that is unpacking (it holds the bundles directory for the
    // whole unpack), so it never runs on the caller's thread, which is the main thread.
    app.spawn_blocking([ota = ota.shared_from_this()] { prune_bundles(*ota); });
}

namespace {

void watch_until(fw::App& app, const std::shared_ptr<Ota>& ota, const std::string& version,
                 std::chrono::steady_clock::time_point deadline, const std::stop_token& stop) {
    // Waits on the monotonic clock; a wake-up before the deadline waits again for what remains.
    // The program ending stops the wait: the bundle stays pending, and the next start rolls it
    // back as one that never confirmed.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (std::chrono::steady_clock::now() < deadline && !stop.stop_requested())
        wake.wait_until(lock, stop, deadline, [] { return false; });
    if (stop.stop_requested()) return;
    lock.unlock();

    {
        std::lock_guard guard(ota->state_mutex);
        if (!ota->state.pending || ota->state.active != version) return;
        ota->state.active.reset();
        ota->state.pending = false;
        ota->state.bad.push_back(version);
    }
    {
        std::unique_lock write(ota->root->lock);
        ota->root->dir.reset();
    }
    save_state(*ota);
    // The page is served from the embedded files from now on; reload it onto them.
    fw::App* handle = &app;
    app.run_on_main([handle] { handle->eval("main", "location.reload()"); });
}

}  // namespace

void watch_pending(fw::App& app, std::shared_ptr<Ota> ota, std::string version, std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + ota->confirm_timeout;
    watch_until(app, ota, version, deadline, stop);
}

void spawn_watch_pending(fw::App& app, std::shared_ptr<Ota> ota, std::string version) {
    // The wait starts now, not when the thread first runs.
    const auto deadline = std::chrono::steady_clock::now() + ota->confirm_timeout;
    app.spawn_thread("vesko-watchdog", [&app, ota = std::move(ota), version = std::move(version),
                                        deadline](std::stop_token stop) {
        watch_until(app, ota, version, deadline, stop);
    });
}

void watch_pending_at_start(fw::App& app, Ota& ota) {
    std::optional<std::string> version;
    {
        std::lock_guard guard(ota.state_mutex);
        if (ota.state.pending) version = ota.state.active;
    }
    if (version) spawn_watch_pending(app, ota.shared_from_this(), std::move(*version));
}

}  // namespace vesko::ota
