/*
 * Tests the tray's status changes, pictures, menu and clicks without a desktop. A fake application
 * treats the test's thread as the main thread and queues what other threads hand over, so a test
 * decides when that work runs and can count it. A recording icon placed in the application's tray
 * list notes each request in order. Together they make the timing between a page's thread and the
 * main thread repeatable.
 */
#include "lib/tray.hpp"

#include <atomic>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "framework/testing/fake_app.hpp"
#include "lib/tray_images.hpp"

namespace vesko {
namespace {

// An application whose "main thread" is the test's own thread: work handed over from other
// threads waits in a queue until the test runs it.
class QueueApp final : public fw::testing::FakeApp {
public:
    QueueApp() { manage(trays); }
    // On the main thread the work runs at once and overtakes whatever is still queued. The test of
    // a late older change depends on this.
    void run_on_main(std::function<void()> work) override {
        if (on_main_thread()) return work();
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    [[nodiscard]] bool on_main_thread() const override { return std::this_thread::get_id() == main_; }

    std::size_t queued() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    // Runs what other threads handed over, in order.
    void drain() {
        // The lock covers only the removal. It is released before the work runs, so that the work
        // may use this application and other threads may queue more; the loop then picks those up
        // as well.
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }
    // There is no time limit: if the expected work is never handed over, the test hangs here.
    void wait_for_queued(std::size_t count) {
        while (queued() < count) std::this_thread::yield();
    }
    // Waits for the next piece of handed-over work and runs it alone.
    void run_next() {
        wait_for_queued(1);
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }

    std::shared_ptr<TrayList> trays = std::make_shared<TrayList>();

private:
    // Whichever thread constructs the application becomes its main thread, so a test must create
    // it on its own thread and not on a helper.
    std::thread::id main_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

// Writes down what the shell asks of the icon; checks it happens on the main thread.
class RecordingIcon final : public TrayIcon {
public:
    explicit RecordingIcon(const fw::App& app) : app_(app) {}
    [[nodiscard]] std::string_view id() const override { return TRAY_ID; }
    std::expected<void, std::string> set_image(const TrayImage& image) override {
        EXPECT_TRUE(app_.on_main_thread());
        // Noted before the failure is decided, so a refused picture still shows up in `calls`.
        calls.push_back(std::string("image ") + std::string(image.name));
        if (fail_image) return std::unexpected(std::string("no image today"));
        return {};
    }
    std::expected<void, std::string> set_tooltip(std::string_view tooltip) override {
        EXPECT_TRUE(app_.on_main_thread());
        calls.push_back("tooltip " + std::string(tooltip));
        return {};
    }
    std::vector<std::string> calls;
    bool fail_image = false;

private:
    const fw::App& app_;
};

// A status must match exactly. Another case, a leading space or a space for the hyphen all give
// the idle picture and the plain tooltip, without an error.
TEST(TrayStatus, EachStatusShowsItsPictureAndTooltip) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"working", {"image vesko-tray-working", "tooltip Vesko \u00b7 bots are working"}},
        {"needs-you", {"image vesko-tray-needs-you", "tooltip Vesko \u00b7 a bot needs you"}},
        {"idle", {"image vesko-tray-idle", "tooltip Vesko"}},
        {"busy", {"image vesko-tray-idle", "tooltip Vesko"}},
        {"", {"image vesko-tray-idle", "tooltip Vesko"}},
        {"Working", {"image vesko-tray-idle", "tooltip Vesko"}},
        {"needs you", {"image vesko-tray-idle", "tooltip Vesko"}},
        {" working", {"image vesko-tray-idle", "tooltip Vesko"}},
    };
    for (const auto& [status, calls] : cases) {
        QueueApp app;
        auto icon = std::make_shared<RecordingIcon>(app);
        app.trays->add(icon);
        EXPECT_TRUE(set_tray_status(app, status)) << status;
        EXPECT_EQ(icon->calls, calls) << "[" << status << "]";
    }
}

TEST(TrayStatus, WithoutATrayIconItSucceedsAndAFailedImageIsTheError) {
    QueueApp app;
    EXPECT_TRUE(set_tray_status(app, "working"));

    auto icon = std::make_shared<RecordingIcon>(app);
    icon->fail_image = true;
    app.trays->add(icon);
    EXPECT_EQ(set_tray_status(app, "working"), std::unexpected(std::string("no image today")));
    // The change stops at the failed picture, so the tooltip cannot describe a status that the
    // icon does not show.
    EXPECT_EQ(icon->calls, std::vector<std::string>{"image vesko-tray-working"});  // no tooltip after it
}

TEST(TrayStatus, ChangesFromOtherThreadsWaitForTheMainThreadAndKeepTheirOrder) {
    QueueApp app;
    auto icon = std::make_shared<RecordingIcon>(app);
    app.trays->add(icon);

    std::atomic<bool> answered = false;
    std::thread page([&] {
        EXPECT_TRUE(set_tray_status(app, "idle"));
        EXPECT_TRUE(set_tray_status(app, "working"));
        answered = true;
    });
    // Once the first change is queued, the page's thread is blocked inside set_tray_status until
    // that work has run, so `answered` cannot be true yet.
    app.wait_for_queued(1);
    EXPECT_FALSE(answered) << "the command must wait for the main thread";
    // One change at a time: the second is handed over only once the first has been shown.
    app.run_next();
    // Waits for the second change, which the page's thread can hand over only after the first call
    // has returned.
    app.run_next();
    page.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(icon->calls, (std::vector<std::string>{"image vesko-tray-idle", "tooltip Vesko", "image vesko-tray-working",
                                                     "tooltip Vesko \u00b7 bots are working"}));
}

TEST(TrayStatus, AnOlderChangeThatArrivesLateDoesNotReplaceANewerOne) {
    QueueApp app;
    auto icon = std::make_shared<RecordingIcon>(app);
    app.trays->add(icon);

    // "working" is received first but is still on its way to the main thread when "idle",
    // received second on the main thread itself, is shown at once.
    std::thread page([&] { EXPECT_TRUE(set_tray_status(app, "working")); });
    // Makes sure that "working" has been received and takes its place in the order before "idle"
    // is sent.
    app.wait_for_queued(1);
    EXPECT_TRUE(set_tray_status(app, "idle"));
    // Runs the late "working" change, which also lets the page's thread return; joining before
    // this would wait for ever. The change reports success but leaves the newer picture and
    // tooltip alone.
    app.drain();
    page.join();
    EXPECT_EQ(icon->calls, (std::vector<std::string>{"image vesko-tray-idle", "tooltip Vesko"}));
}

TEST(TrayImages, AreSixtyFourSquareRgbaFacesWithTheirStatusDots) {
    struct Expect {
        TrayPicture picture;
        std::array<std::uint8_t, 3> dot;  // colour at the dot's centre; the idle face has none
    };
    const Expect cases[] = {
        {TrayPicture::Idle, {0, 0, 0}},
        {TrayPicture::Working, {0x3d, 0xd6, 0x8c}},
        {TrayPicture::NeedsYou, {0xff, 0xb2, 0x24}},
    };
    const auto pixel = [](const RgbaImage& image, int x, int y) {
        // Four bytes per pixel, row by row from the top: in a 64 wide image, x 31 and y 52 start
        // at (52 * 64 + 31) * 4 = 13436.
        const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::array<std::uint8_t, 4>{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2],
                                           image.pixels[at + 3]};
    };
    for (const Expect& c : cases) {
        auto image = load_tray_image(c.picture);
        ASSERT_TRUE(image) << image.error();
        ASSERT_EQ(image->pixels.width, 64u);
        ASSERT_EQ(image->pixels.height, 64u);
        EXPECT_EQ(pixel(image->pixels, 0, 63)[3], 0) << "transparent outside the face";
        EXPECT_EQ(pixel(image->pixels, 31, 52), (std::array<std::uint8_t, 4>{0xf5, 0xf2, 0xec, 0xff}));
        const auto dot = pixel(image->pixels, 51, 13);
        // The idle picture must show the plain face colour at the very spot where the other two
        // have their dot, so a stray dot would be noticed.
        if (c.picture == TrayPicture::Idle) {
            EXPECT_EQ(dot, (std::array<std::uint8_t, 4>{0xf5, 0xf2, 0xec, 0xff})) << "the face, no dot";
        } else {
            EXPECT_EQ(dot, (std::array<std::uint8_t, 4>{c.dot[0], c.dot[1], c.dot[2], 0xff}));
        }
    }

    auto launcher = decode_png(LAUNCHER_ICON);
    ASSERT_TRUE(launcher) << launcher.error();
    EXPECT_EQ(launcher->width, 256u);
    EXPECT_EQ(launcher->height, 256u);
    EXPECT_EQ(launcher->pixels[3], 0) << "rounded, transparent corner";
    // Row 128 is the middle of the icon, and column 20 lies a little inside its left edge, clear
    // of the rounded corners.
    const std::size_t tile = (static_cast<std::size_t>(128) * 256 + 20) * 4;
    EXPECT_EQ(launcher->pixels[tile + 3], 0xff);
    EXPECT_LT(launcher->pixels[tile], 0x40) << "a dark tile";

    // Begins like a PNG signature but departs from it after the letters, so decoding has to fail
    // with an error text.
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
    auto bad = decode_png(junk);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("the picture cannot be decoded: ")) << bad.error();
}

TEST(TrayMenu, OpenIsAboveQuitAndQuitEndsWithZero) {
    const TrayMenu menu = shell_tray_menu();
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].id, "open");
    EXPECT_EQ(menu.items[0].text, "Open Vesko");
    EXPECT_EQ(menu.items[1].id, "quit");
    EXPECT_EQ(menu.items[1].text, "Quit Vesko");
    EXPECT_TRUE(menu.items[0].enabled && menu.items[1].enabled);

    QueueApp app;
    // Menu ids are matched exactly, so an unknown id and a capitalised "Quit" do nothing; the
    // shell must not end on them.
    on_tray_menu(app, "something else");
    on_tray_menu(app, "Quit");
    EXPECT_TRUE(app.exit_codes.empty());
    on_tray_menu(app, "quit");
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

// Bringing the window forward hands three requests to the main thread; counting them from
// another thread shows whether an event brought it forward.
TEST(TrayClick, OnlyAReleasedLeftClickBringsTheWindowForward) {
    struct Case {
        TrayEvent event;
        std::size_t requests;
    };
    // Each row after the first changes one thing about a released left click: its state, its
    // button or the kind of event. None of them may ask for the window.
    const Case cases[] = {
        {{TrayEventKind::Click, MouseButton::Left, ButtonState::Up}, 3},
        {{TrayEventKind::Click, MouseButton::Left, ButtonState::Down}, 0},
        {{TrayEventKind::Click, MouseButton::Right, ButtonState::Up}, 0},
        {{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up}, 0},
        {{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}, 0},
        {{TrayEventKind::Enter, MouseButton::Left, ButtonState::Up}, 0},
        {{TrayEventKind::Move, MouseButton::Left, ButtonState::Up}, 0},
        {{TrayEventKind::Leave, MouseButton::Left, ButtonState::Up}, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        QueueApp app;
        // A helper thread is needed because on the test's own thread the requests would run at
        // once and leave nothing to count. That join() returns with the queue still full also
        // shows that the click does not wait for the main thread.
        std::thread([&] { on_tray_click(app, cases[i].event); }).join();
        EXPECT_EQ(app.queued(), cases[i].requests) << "case " << i;
        app.drain();  // no window: the requests find nothing to do
    }
    QueueApp app;
    // Choosing "open" in the menu makes the same three requests as a left click.
    std::thread([&] { on_tray_menu(app, "open"); }).join();
    EXPECT_EQ(app.queued(), 3u);
    app.drain();
}

}  // namespace
}  // namespace vesko
