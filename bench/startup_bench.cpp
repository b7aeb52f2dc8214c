// Start-up: from exec to the first paint of the page, for the program and for the baseline.
// The harness starts each program in turn, finds its mapped window titled "Vesko" and grabs the
// window's pixels every few milliseconds; the first grab that is not a single colour is the
// first paint of the page (until then only the window background shows).
//   startup_bench <runs> <program> <baseline> <web build output>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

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

bool painted(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < image->height && !varied; y += 2) {
        for (int x = 0; x < image->width && !varied; x += 2) varied = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return varied;
}

// Milliseconds from exec to first paint, or a negative value when nothing painted in 60 s.
double measure(Display* display, const std::vector<std::string>& command) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    double elapsed = -1;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (auto window = find_window(display); window && painted(display, *window)) {
            elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    // Let the web engine's helper processes go before the next start.
    while (find_window(display)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return elapsed;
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

    const std::vector<std::string> program = {argv[2]};
    const std::vector<std::string> baseline = {argv[3], argv[4]};
    measure(display, program);  // warm the page cache and the web engine's files
    measure(display, baseline);
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs; ++run) {
        const double a = measure(display, program);
        const double b = measure(display, baseline);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "startup_bench: a program ended or never painted (run %d)\n", run + 1);
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
    }
    const double a = median(ours), b = median(theirs);
    std::printf("startup: exec to first paint, program %.0f ms, baseline %.0f ms (median of %d), ratio %.2f "
                "(target <= 1.15)\n", a, b, runs, a / b);
    XCloseDisplay(display);
    return 0;
}
