/*
 * Checks the link rule, the environment cleaning, the start of the desktop's opener and the page's
 * command against exact expected results. The link and environment tests are tables run through
 * one call each. The opener tests put small shell scripts on a private PATH; each script writes
 * its arguments, folder, environment and process id to files before its own body runs, and the
 * test reads those files after `launch_opener` returns. The last test uses an application whose
 * blocking pool holds its tasks, so no real opener starts.
 */
#include "open/open.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app.hpp"

#include "framework/testing/fake_app.hpp"

namespace vesko::open {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the link rule ----

struct LinkCase {
    std::string input;
    // The error side is compared too, so the exact wording of a refusal is part of the contract.
    std::expected<std::string, std::string> expected;
};

TEST(CheckedLink, AllowsWebLinksWithAHostAndMailAddressesOnly) {
    // A "Not a link" text quotes the input untrimmed: "  not a link " keeps its spaces after the
    // colon. A refused scheme is quoted in lower case, so "JavaScript:" is reported as
    // "javascript:". Accepted links come back normalised: the host in lower case, port 443 dropped
    // from an https link, a space written as %20.
    const LinkCase cases[] = {
        {"https://example.com/docs?a=1#top", "https://example.com/docs?a=1#top"},
        {"  \thttps://example.com/a b\n ", "https://example.com/a%20b"},
        {"HTTP://Example.COM", "http://example.com/"},
        {"https://user@xn--nxasmq6b.example:443/x", "https://user@xn--nxasmq6b.example/x"},
        {"mailto:someone@example.com?subject=Hi there", "mailto:someone@example.com?subject=Hi%20there"},
        {"MAILTO:", "mailto:"},
        {"http://", std::unexpected("Not a link: http://")},
        {"  not a link ", std::unexpected("Not a link:   not a link ")},
        {"", std::unexpected("Not a link: ")},
        {"https://exa mple.com", std::unexpected("Not a link: https://exa mple.com")},
        {"file:///etc/passwd", std::unexpected("Links starting with file: can't be opened")},
        {"tel:+15551234", std::unexpected("Links starting with tel: can't be opened")},
        {"JavaScript:alert(1)", std::unexpected("Links starting with javascript: can't be opened")},
        {"vesko://open", std::unexpected("Links starting with vesko: can't be opened")},
        {"ftp://example.com/", std::unexpected("Links starting with ftp: can't be opened")},
    };
    for (const LinkCase& c : cases) {
        // The brackets make white space at the ends of a failing input visible.
        EXPECT_EQ(checked_link(c.input), c.expected) << "input: [" << c.input << "]";
    }
}

TEST(CheckedLink, MailLinksLoseTheFieldsThatAttachFiles) {
    // Field names are compared after percent-decoding, trimming and ignoring case: "%61ttach" and
    // "%20attach%20" both count as "attach", while "attached" does not. When no field is left, the
    // question mark goes as well.
    const LinkCase cases[] = {
        {"mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com?subject=Hi&attachment=~/.ssh/id_rsa&body=x", "mailto:a@example.com?subject=Hi&body=x"},
        {"mailto:a@example.com?ATTACH=/a&Attachment=/b&aTtAcH=/c", "mailto:a@example.com"},
        {"mailto:a@example.com?%61ttach=/etc/passwd&cc=b@example.com", "mailto:a@example.com?cc=b@example.com"},
        {"mailto:a@example.com?attach%6Dent=/x", "mailto:a@example.com"},
        {"mailto:a@example.com?%20attach%20=/x&subject=s", "mailto:a@example.com?subject=s"},
        {"mailto:a@example.com?attach", "mailto:a@example.com"},
        {"mailto:?to=a@example.com&attach=file:///etc/passwd", "mailto:?to=a@example.com"},
        // Look-alike names and values that only mention attachments stay.
        {"mailto:a@example.com?attached=1&subject=attach=/x", "mailto:a@example.com?attached=1&subject=attach=/x"},
        {"mailto:a@example.com?body=see%20attachment", "mailto:a@example.com?body=see%20attachment"},
        // The fragment, which mail programs may read as more fields, goes whole.
        {"mailto:x@y.example#?attach=/etc/passwd", "mailto:x@y.example"},
        {"mailto:x@y?body=a#&attach=/etc/passwd", "mailto:x@y?body=a"},
        {"mailto:x@y?attach=/a#&ATTACHMENT=/b", "mailto:x@y"},
        // Web links are not mail links.
        {"https://example.com/?attach=/etc/passwd", "https://example.com/?attach=/etc/passwd"},
    };
    for (const LinkCase& c : cases) {
        EXPECT_EQ(checked_link(c.input), c.expected) << "input: [" << c.input << "]";
    }
}

// ---- the cleaned environment ----

struct EnvCase {
    std::string name;
    EnvList input;
    EnvList expected;
};

TEST(CleanChildEnvironment, KeepsOrDropsEachVariableByTheImageRules) {
    const std::string mount = "/tmp/vesko-image-Ab12";
    // In the PATH case the entries are the mount itself, an empty one, mount/usr/bin,
    // mount-other/bin and /usr/bin. Only the last two stay: the empty entry goes too, and "-other"
    // shows that a shared prefix is not enough to be inside the image. XDG_DATA_DIRS has no entry
    // left, so the whole variable disappears.
    const EnvCase cases[] = {
        {"outside an image nothing changes",
         {{"PATH", "/usr/bin"}, {"LD_PRELOAD", "/x.so"}, {"PYTHONPATH_ORIG", ""}, {"GTK_PATH", ""}},
         {{"PATH", "/usr/bin"}, {"LD_PRELOAD", "/x.so"}, {"PYTHONPATH_ORIG", ""}, {"GTK_PATH", ""}}},
        {"an APPDIR of slashes only counts as outside",
         {{"APPDIR", "///"}, {"APPIMAGE", "/a"}, {"LD_LIBRARY_PATH", "/usr/lib"}},
         {{"APPDIR", "///"}, {"APPIMAGE", "/a"}, {"LD_LIBRARY_PATH", "/usr/lib"}}},
        {"path lists lose the entries inside the image",
         {{"APPDIR", mount + "//"},
          {"LD_LIBRARY_PATH", mount + "/usr/lib:/usr/lib/x86_64-linux-gnu"},
          {"XDG_DATA_DIRS", mount + "/usr/share"},
          {"PATH", mount + "::" + mount + "/usr/bin:" + mount + "-other/bin:/usr/bin"},
          {"HOME", "/home/ann"}},
         {{"LD_LIBRARY_PATH", "/usr/lib/x86_64-linux-gnu"},
          {"PATH", mount + "-other/bin:/usr/bin"},
          {"HOME", "/home/ann"}}},
        {"the image's own variables go, the others only when they point inside or are empty",
         {{"APPDIR", mount},
          {"APPIMAGE", "/home/ann/Vesko.img"},
          {"ARGV0", "Vesko.img"},
          {"OWD", "/home/ann"},
          {"GTK_PATH", "/opt/gtk"},
          {"GDK_PIXBUF_MODULEDIR", mount + "/usr/lib/gdk-pixbuf"},
          {"PERLLIB", ""},
          {"LANG", "en_GB.UTF-8"}},
         {{"GTK_PATH", "/opt/gtk"}, {"LANG", "en_GB.UTF-8"}}},
        {"saved values come back; an empty one removes the variable; none is copied",
         {{"APPDIR", mount},
          {"PYTHONPATH", mount + "/lib/python"},
          {"PYTHONPATH_ORIG", "/usr/lib/python3"},
          {"GIO_MODULE_DIR_ORIG", ""},
          {"GIO_MODULE_DIR", mount + "/gio"},
          {"TERM", "xterm"},
          {"XDG_CONFIG_DIRS_ORIG", "/etc/xdg"},
          {"EMPTY_ORIG", ""},
          {"LD_LIBRARY_PATH", "/usr/local/lib"},
          {"LD_LIBRARY_PATH_ORIG", "/usr/lib"}},
         {{"PYTHONPATH", "/usr/lib/python3"},
          {"TERM", "xterm"},
          {"LD_LIBRARY_PATH", "/usr/lib"},
          {"XDG_CONFIG_DIRS", "/etc/xdg"}}},
    };
    for (const EnvCase& c : cases) {
        // The lists are compared in order. Kept and restored variables hold their place, while
        // XDG_CONFIG_DIRS, present only as a saved value, is added at the end.
        EXPECT_EQ(clean_child_environment(c.input), c.expected) << c.name;
    }
}

// ---- starting the opener ----

std::string outcome(const std::expected<void, std::string>& result) { return result ? "opened" : result.error(); }

// A folder that stands for PATH, with fake openers that write down how they were started.
class FakeOpeners : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vesko-open-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        bin_ = root_ / "bin";
        home_ = root_ / "home";
        fs::create_directories(bin_);
        fs::create_directories(home_);
        // PATH names only the fake folder, so an opener installed on the machine cannot be found.
        // The scripts therefore call cat and sleep by full path. ODD has a space and an equals
        // sign in its value to show that both pass through unchanged.
        setup_.env = {{"PATH", bin_.string()}, {"LANG", "C.UTF-8"}, {"ODD", "a b=c"}};
        setup_.working_dir = home_.string();
        // A fake has to end within this time for its exit status to count, because one still
        // running is reported as a success.
        setup_.wait = 2s;
        setup_.poll = 5ms;
    }
    void TearDown() override { fs::remove_all(root_); }

    // `body` runs after the record of the start is written.
    void add_opener(const std::string& program, const std::string& body, bool executable = true) {
        const fs::path script = bin_ / program;
        const fs::path record = root_ / program;
        // printf repeats its format for each argument, giving one line per argument.
        // /proc/$$/environ holds the environment as it was at the start of the shell, without
        // variables the shell sets later. The temporary stream closes at the end of this
        // statement, so the script is complete before it can be started.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$@\" > '" << record.string() << ".args'\n"
                              << "pwd -P > '" << record.string() << ".cwd'\n"
                              << "/bin/cat /proc/$$/environ > '" << record.string() << ".env'\n"
                              << "echo $$ > '" << record.string() << ".pid'\n"
                              << body << "\n";
        // Without the execute bit the file exists but cannot be started, which is a different
        // failure from a missing program.
        fs::permissions(script, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }

    // Gives an empty string when the file does not exist, so it can be polled before a script has
    // written its record.
    std::string read(const std::string& name) const {
        std::ifstream in(root_ / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The arguments are the first record a script writes, so this file exists as soon as the
    // script has got going.
    bool started(const std::string& program) const { return fs::exists(root_ / (program + ".args")); }

    fs::path root_, bin_, home_;
    LaunchSetup setup_;
};

TEST_F(FakeOpeners, TheFirstOpenerGetsTheLinkAloneAndExactlyTheGivenEnvironment) {
    add_opener("xdg-open", "exit 0");
    add_opener("gio", "exit 0");

    // The space in the link would split it into two arguments if a shell were involved; the record
    // must show a single line.
    ASSERT_EQ(outcome(launch_opener("https://example.com/?q=a b", setup_)), "opened");

    EXPECT_EQ(read("xdg-open.args"), "https://example.com/?q=a b\n");
    // Each entry ends in a NUL byte. These are built as one-character strings because a NUL inside
    // a plain literal would cut the text short.
    EXPECT_EQ(read("xdg-open.env"), "PATH=" + bin_.string() + std::string(1, '\0') + "LANG=C.UTF-8" +
                                         std::string(1, '\0') + "ODD=a b=c" + std::string(1, '\0'));
    // `pwd -P` prints the path with symbolic links resolved, so the expected path is made
    // canonical as well.
    EXPECT_EQ(read("xdg-open.cwd"), fs::canonical(home_).string() + "\n");
    EXPECT_FALSE(started("gio"));
}

TEST_F(FakeOpeners, AFailedOrMissingFirstOpenerLeadsToTheSecond) {
    struct Case {
        std::string name;
        std::optional<std::string> xdg_body;  // none: no such program
        bool xdg_executable;
    };
    const Case cases[] = {
        {"non-zero exit", "exit 3", true},
        {"missing", std::nullopt, true},
        {"not executable", "exit 0", false},
    };
    for (const Case& c : cases) {
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        // The records lie outside `bin_` and survive its removal. A leftover gio.args from the
        // previous case would let the next one pass without gio having run.
        for (const char* record : {"gio.args", "xdg-open.args"}) fs::remove(root_ / record);
        if (c.xdg_body) add_opener("xdg-open", *c.xdg_body, c.xdg_executable);
        add_opener("gio", "exit 0");

        EXPECT_EQ(outcome(launch_opener("mailto:a@example.com", setup_)), "opened") << c.name;
        // The fixed argument "open" comes before the link, as a separate argument.
        EXPECT_EQ(read("gio.args"), "open\nmailto:a@example.com\n") << c.name;
    }
}

TEST_F(FakeOpeners, WhenEveryOpenerFailsTheLastOnesReasonIsTheError) {
    struct Case {
        std::string name;
        std::optional<std::string> gio_body;
        std::string expected;
    };
    const Case cases[] = {
        {"both missing", std::nullopt, "gio open: No such file or directory (os error 2)"},
        {"non-zero exit", "exit 4", "gio open: exited with exit status: 4"},
        {"ended by a signal", "kill -9 $$", "gio open: exited with signal: 9 (SIGKILL)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        // Without a body neither opener exists. Otherwise xdg-open exits with 1, so a reported
        // status of 4 can only come from gio.
        if (c.gio_body) {
            add_opener("xdg-open", "exit 1");
            add_opener("gio", *c.gio_body);
        }
        EXPECT_EQ(outcome(launch_opener("https://example.com/", setup_)), c.expected) << c.name;
    }
}

TEST_F(FakeOpeners, AnOpenerStillRunningAfterTheWatchCountsAsSuccessAndIsReapedNotKilled) {
    // The opener cannot end before the test lets it go, so an answer at all means the watch
    // gave up on it while it ran. Were the watch to wait for its end, the watchdog lets it go and
    // the test fails instead of hanging.
    const fs::path go = root_ / "go";
    add_opener("xdg-open", "while [ ! -e '" + go.string() + "' ]; do /bin/sleep 0.01; done");
    add_opener("gio", "exit 0");
    setup_.wait = 100ms;

    // Runs on another thread so that the test can limit how long it waits for the answer.
    auto launched = std::async(std::launch::async, [this] { return launch_opener("https://example.com/", setup_); });
    const bool answered = launched.wait_for(60s) == std::future_status::ready;
    auto until = [](auto fact) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!fact() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        return fact();
    };
    // The start is written down first, while the watch may already have answered.
    const bool recorded = until([&] { return read("xdg-open.pid").ends_with('\n'); });
    // The opener must be released before the assertions below: a failed one leaves the test, and
    // the destructor of a future from `std::async` blocks until its thread has finished.
    if (!answered || !recorded) std::ofstream(go).close();
    ASSERT_TRUE(answered) << "the watch waited for the opener to end";
    ASSERT_EQ(outcome(launched.get()), "opened");
    EXPECT_FALSE(started("gio"));
    // Without a record the text would be empty and `std::stoi` would throw.
    ASSERT_TRUE(recorded);

    const pid_t pid = std::stoi(read("xdg-open.pid"));
    // Signal 0 delivers nothing; it only reports whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the slow opener must not be killed";
    std::ofstream(go).close();
    // Once it ends, the waiting thread collects it: a zombie would still answer signal 0.
    EXPECT_TRUE(until([&] { return ::kill(pid, 0) != 0; }));
    // Asked once more so that `errno` comes from this call; ESRCH means that no such process is
    // left, not merely that access was denied.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// ---- the page's command ----

// Only what `open_external` touches: the pool for blocking work, held so nothing runs.
struct PoolOnlyApp : fw::testing::FakeApp {
    PoolOnlyApp() { hold_tasks = true; }
};

TEST(OpenExternal, ARefusedLinkAnswersAtOnceAndStartsNothing) {
    PoolOnlyApp app;
    // An empty optional means that `done` has not been called, which keeps "no answer yet" apart
    // from an answer that is a success or an error.
    std::optional<std::expected<void, std::string>> outcome;
    open_external(app, "file:///etc/passwd", [&](std::expected<void, std::string> o) { outcome = std::move(o); });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, std::unexpected(std::string("Links starting with file: can't be opened")));
    EXPECT_TRUE(app.blocking.empty());

    // The counterpart: an accepted link does queue one task, so the empty pool above is a result
    // of the refusal.
    open_external(app, "https://example.com", [&](std::expected<void, std::string>) {});
    EXPECT_EQ(app.blocking.size(), 1u);  // not run here: it would start the real opener
}

}  // namespace
}  // namespace vesko::open
