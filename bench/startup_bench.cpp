// Start-up: from exec until the window shows the sign-in page, for the program and for the
// baseline. Both end on the same page, so both are timed to it rather than to their first frame
// (the program first draws "Opening your workspace…" while it looks for a stored login).
//
// The harness starts each program in turn, finds its mapped window titled "Vesko" and grabs the
// window's pixels every few milliseconds. A warm-up start of each program, left to settle,
// gives that program's reference picture of the sign-in page; a timed start ends at the first
// grab that matches its reference. Matching allows a few per cent of the reference's drawn
// pixels to differ, since the crew faces on the page move.
//   startup_bench <runs> <program> <baseline> <web build output>
// STARTUP_REFERENCES=DIR also writes the two reference pictures there (PPM) to look at.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

/** Sampled every STEP pixels in both directions. */
constexpr int STEP = 2;
/** Share of the reference's drawn pixels that may differ in a match. */
constexpr double TOLERANCE = 0.10;
/** How long a warm-up start is left to settle before its picture becomes the reference. */
constexpr auto SETTLE = std::chrono::seconds(4);

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

std::optional<Window> find_window(Display* display) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return {};
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name && std::string(name) == "Vesko" &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
            found = children[i];
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

/** The window's sampled pixels, row by row. */
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
};

std::optional<Picture> grab(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    Picture picture{image->width, image->height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(image->width / STEP + 1) *
                           static_cast<std::size_t>(image->height / STEP + 1));
    for (int y = 0; y < image->height; y += STEP) {
        for (int x = 0; x < image->width; x += STEP) picture.pixels.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return picture;
}

/** Pixels that are not the background (the colour of the top left corner). */
std::size_t drawn(const Picture& picture) {
    if (picture.pixels.empty()) return 0;
    return static_cast<std::size_t>(
        std::ranges::count_if(picture.pixels, [&](unsigned long p) { return p != picture.pixels[0]; }));
}

bool matches(const Picture& picture, const Picture& reference) {
    if (picture.width != reference.width || picture.height != reference.height) return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) differing += picture.pixels[i] != reference.pixels[i];
    return static_cast<double>(differing) <= TOLERANCE * static_cast<double>(drawn(reference));
}

void write_ppm(const Picture& picture, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const int w = (picture.width + STEP - 1) / STEP, h = (picture.height + STEP - 1) / STEP;
    out << "P6\n" << w << ' ' << h << "\n255\n";
    for (unsigned long p : picture.pixels) {
        const char rgb[3] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff),
                             static_cast<char>(p & 0xff)};
        out.write(rgb, 3);
    }
}

pid_t launch(const std::vector<std::string>& command) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

void finish(Display* display, pid_t child) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    // Let the web engine's helper processes go before the next start.
    while (find_window(display)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

/** A warm-up start: the page once it has settled, or none when nothing was drawn in 60 s. */
std::optional<Picture> reference_of(Display* display, const std::vector<std::string>& command) {
    const auto start = Clock::now();
    const pid_t child = launch(command);
    std::optional<Picture> picture;
    std::optional<Clock::time_point> first;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (waitpid(child, nullptr, WNOHANG) == child) return {};
        if (auto window = find_window(display)) {
            auto now = grab(display, *window);
            if (now && drawn(*now) > 0 && !first) first = Clock::now();
            if (now && first && Clock::now() - *first >= SETTLE) {
                picture = std::move(now);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    finish(display, child);
    return picture;
}

struct Times {
    double first_frame = -1;  // the first grab with anything drawn
    double page = -1;         // the first grab that matches the reference
};

/** Milliseconds from exec until the window first shows anything and until it matches `reference`
 *  (negative after 60 s without). */
Times measure(Display* display, const std::vector<std::string>& command, const Picture& reference) {
    const auto start = Clock::now();
    const pid_t child = launch(command);
    Times times;
    const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (auto window = find_window(display)) {
            if (auto now = grab(display, *window)) {
                if (times.first_frame < 0 && drawn(*now) > 0) times.first_frame = since();
                if (matches(*now, reference)) {
                    times.page = since();
                    break;
                }
            }
        }
        if (waitpid(child, nullptr, WNOHANG) == child) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    finish(display, child);
    return times;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: startup_bench <runs> <program> <baseline> <web build output>\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    // The pointer stays in a corner, off both windows, so that nothing on the page is hovered.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
    XFlush(display);

    const std::vector<std::string> program = {argv[2]};
    const std::vector<std::string> baseline = {argv[3], argv[4]};
    // The warm-up starts fill the page cache and the web engine's files, and give the references.
    const auto ours_page = reference_of(display, program);
    const auto theirs_page = reference_of(display, baseline);
    if (!ours_page || !theirs_page || drawn(*ours_page) == 0 || drawn(*theirs_page) == 0) {
        std::fprintf(stderr, "startup_bench: a program ended or never drew its page\n");
        return 1;
    }
    if (const char* folder = std::getenv("STARTUP_REFERENCES")) {
        write_ppm(*ours_page, std::string(folder) + "/program.ppm");
        write_ppm(*theirs_page, std::string(folder) + "/baseline.ppm");
    }
    std::vector<double> ours, theirs, ratios, ours_first, theirs_first;
    for (int run = 0; run < runs; ++run) {
        // Alternating rounds, each side first in turn, so that a change in the machine's load
        // falls on both.
        const bool program_first = run % 2 == 0;
        const Times first =
            measure(display, program_first ? program : baseline, program_first ? *ours_page : *theirs_page);
        const Times second =
            measure(display, program_first ? baseline : program, program_first ? *theirs_page : *ours_page);
        const Times& mine = program_first ? first : second;
        const Times& bare = program_first ? second : first;
        const double a = mine.page, b = bare.page;
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "startup_bench: a program ended or never showed its page (run %d)\n", run + 1);
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
        ours_first.push_back(mine.first_frame);
        theirs_first.push_back(bare.first_frame);
    }
    const double a = median(ours), b = median(theirs);
    std::printf("startup: exec to the sign-in page drawn, program %.0f ms, baseline %.0f ms (median of %d, "
                "alternating), ratio %.2f, median of the rounds' ratios %.2f (target <= 1.0)\n",
                a, b, runs, a / b, median(ratios));
    std::printf("startup: exec to the first frame with anything drawn, program %.0f ms, baseline %.0f ms\n",
                median(ours_first), median(theirs_first));
    XCloseDisplay(display);
    return 0;
}
