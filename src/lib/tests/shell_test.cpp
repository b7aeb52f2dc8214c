/*
 * Checks the shell's command dispatch, its link payload and permission rules, and the helper that
 * runs work on a large stack. Most command tests go through dispatch(), which builds an
 * invocation, hands it to dispatch_command and returns both whether the name was taken and what
 * the responder recorded. Those calls share one application state that lives until the process
 * ends, so a test that changes how the fake app behaves makes a state of its own. The recorded
 * count lets a test tell one answer from none or several.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "framework/testing/fake_app.hpp"
#include "framework/testing/recording_responder.hpp"
#include "lib/shell.hpp"
#include "lib/tray.hpp"
#include "lib/window_ops.hpp"
#include "ota/ota.hpp"

namespace vesko {
namespace {

using fw::testing::Answer;
using fw::testing::RecordingResponder;

// The two results are kept apart because a command can be taken (handled is true) and still answer
// with an error, as `greet` does without a name.
struct Dispatched {
    bool handled;
    Answer answer;
};

// The managed state the commands find: an updater without a key (so it is off) in a fresh
// directory, and a tray list without icons.
class ShellState {
public:
    // The directory name holds `name` and the process id. Two states alive in one process need
    // different names, because the constructor and the destructor both delete the whole directory.
    explicit ShellState(const std::string& name = "shell")
        : dir_(std::filesystem::temp_directory_path() / ("vesko-" + name + "-test-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        fw::Context context;
        context.identifier = "app.vesko.test";
        context.version = "0.12.0";
        app.manage(ota::restore_state_in(context, dir_));
        // tray_list dereferences the managed state, so the list has to be registered even though
        // it holds no icon.
        app.manage(std::make_shared<TrayList>());
    }
    ~ShellState() { std::filesystem::remove_all(dir_); }
    fw::testing::FakeApp app;

private:
    std::filesystem::path dir_;
};

Dispatched dispatch(std::string command, nlohmann::json args) {
    // Built on the first call and reused by later ones, so a command dispatched here must not
    // leave behind anything that changes another test's answer.
    static ShellState state;
    Dispatched out{false, {}};
    // The responder records into out.answer, which the tests read as soon as this function
    // returns, so a command has to answer before dispatch_command is done.
    fw::Invocation call{std::move(command), std::move(args), "main",
                        std::make_shared<RecordingResponder>(out.answer)};
    out.handled = dispatch_command(state.app, call);
    return out;
}

TEST(DispatchCommand, GreetAnswersItsGreeting) {
    // An empty name is still a string and is greeted, quotes come back unescaped, and an extra key
    // is ignored.
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {{{"name", "Ada"}}, "Hello, Ada! You've been greeted from C++!"},
        {{{"name", ""}}, "Hello, ! You've been greeted from C++!"},
        {{{"name", "Zoë \"x\""}, {"extra", 1}}, "Hello, Zoë \"x\"! You've been greeted from C++!"},
    };
    for (const auto& [args, greeting] : cases) {
        const auto result = dispatch("greet", args);
        EXPECT_TRUE(result.handled) << args;
        EXPECT_EQ(result.answer.count, 1) << args;
        EXPECT_EQ(result.answer.value, nlohmann::ordered_json(greeting)) << args;
    }
}

TEST(DispatchCommand, GreetRejectsAMissingOrNonStringName) {
    const auto missing = dispatch("greet", nlohmann::json::object());
    EXPECT_TRUE(missing.handled);
    EXPECT_EQ(missing.answer.count, 1);
    EXPECT_EQ(missing.answer.error,
              "invalid args `name` for command `greet`: command greet missing required key name");

    // A null name counts as a wrong type, not as a missing key: the key is there, so the error
    // only has to share the common prefix.
    for (const nlohmann::json& name : {nlohmann::json(5), nlohmann::json(nullptr), nlohmann::json::array({"Ada"})}) {
        const auto wrong = dispatch("greet", {{"name", name}});
        EXPECT_TRUE(wrong.handled);
        EXPECT_EQ(wrong.answer.count, 1);
        // Stops the test here when there is no error, because the next check dereferences it.
        ASSERT_TRUE(wrong.answer.error.has_value()) << name;
        EXPECT_TRUE(wrong.answer.error->starts_with("invalid args `name` for command `greet`: ")) << *wrong.answer.error;
        EXPECT_FALSE(wrong.answer.value.has_value());
    }
}

TEST(DispatchCommand, StringArgumentsAreCheckedBeforeAnyBodyRuns) {
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* error;
    };
    // The second case passes a link under the wrong key, so the error must name `url` and the
    // opener gets nothing to open.
    const std::vector<Case> cases = {
        {"set_tray_status", nlohmann::json::object(),
         "invalid args `status` for command `set_tray_status`: command set_tray_status missing required key status"},
        {"open_external", {{"link", "https://example.com"}},
         "invalid args `url` for command `open_external`: command open_external missing required key url"},
    };
    for (const Case& c : cases) {
        const auto result = dispatch(c.command, c.args);
        EXPECT_TRUE(result.handled) << c.command;
        EXPECT_EQ(result.answer.count, 1) << c.command;
        EXPECT_EQ(result.answer.error, c.error);
    }
    const auto number = dispatch("set_tray_status", {{"status", 3}});
    ASSERT_TRUE(number.answer.error.has_value());
    EXPECT_TRUE(number.answer.error->starts_with("invalid args `status` for command `set_tray_status`: "));
}

// set_tray_status returns success as soon as find yields no icon, before it looks at the status or
// waits for the main thread. That is why an unknown status answers null just like a known one.
TEST(DispatchCommand, TrayStatusWithoutATrayIconChangesNothingAndAnswersNull) {
    for (const char* status : {"idle", "working", "needs-you", "something else"}) {
        const auto result = dispatch("set_tray_status", {{"status", status}});
        EXPECT_EQ(result.answer.count, 1) << status;
        EXPECT_EQ(result.answer.value, nlohmann::ordered_json(nullptr)) << status;
    }
}

TEST(DispatchCommand, UpdaterCommandsAnswerWhileTheUpdaterIsOff) {
    const auto status = dispatch("ota_status", nlohmann::json::object());
    ASSERT_TRUE(status.answer.value.has_value());
    // Comparing the dumped text also fixes the order of the keys, which a comparison of parsed
    // objects need not do.
    EXPECT_EQ(status.answer.value->dump(), R"({"enabled":false,"active":null,"staged":null})");

    const auto fetched = dispatch("ota_fetch", nlohmann::json::object());
    EXPECT_EQ(fetched.answer.count, 1);
    EXPECT_EQ(fetched.answer.value, nlohmann::ordered_json(nullptr));

    EXPECT_EQ(dispatch("ota_apply", nlohmann::json::object()).answer.value, nlohmann::ordered_json(false));
    EXPECT_EQ(dispatch("ota_confirm", nlohmann::json::object()).answer.value, nlohmann::ordered_json(nullptr));
}

TEST(DispatchCommand, DownloadsAndTheOpenerNeverShareAPool) {
    // A stalled download must not keep a link from opening: the fetch is an asynchronous task,
    // the opener works in the pool for blocking work.
    ShellState state("pools");
    // Held work stays in the fake app's queues, so both can be counted after the two dispatches:
    // one entry in `tasks` for the fetch, one in `blocking` for the link.
    state.app.hold_tasks = true;
    Answer fetched;
    Answer opened;
    fw::Invocation fetch{"ota_fetch", nlohmann::json::object(), "main", std::make_shared<RecordingResponder>(fetched)};
    fw::Invocation open{"open_external", {{"url", "https://example.com/"}}, "main",
                        std::make_shared<RecordingResponder>(opened)};
    ASSERT_TRUE(dispatch_command(state.app, fetch));
    ASSERT_TRUE(dispatch_command(state.app, open));
    EXPECT_EQ(state.app.tasks.size(), 1u);
    EXPECT_EQ(state.app.blocking.size(), 1u);
}

TEST(DispatchCommand, OtherNamesAreLeftToTheBridgeUnanswered) {
    // Exact, case-sensitive names only; the test build's reporting command is not in the program.
    for (const char* name : {"Greet", "gree", "greet ", "greetx", "", "test_report", "plugin:window|title"}) {
        const auto result = dispatch(name, {{"name", "Ada"}, {"line", "x"}});
        EXPECT_FALSE(result.handled) << name;
        EXPECT_EQ(result.answer.count, 0) << name;
    }
}

// One bad element spoils the whole array, while an empty array with trailing white space still
// counts. A lone string, an object and an array cut short do not.
TEST(IncomingLinks, OnlyAnArrayOfUrlsCountsAsALinkPayload) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {R"(["vesko://billing?status=paid"])", true},
        {R"(["vesko://mcp?status=ok&server=mail", "https://example.com/"])", true},
        {"[]  \n", true},
        {R"(["not a url"])", false},
        {R"(["vesko://billing", 3])", false},
        {R"("vesko://billing")", false},
        {R"({"url": "vesko://billing"})", false},
        {"[\"vesko://billing\"", false},
        {"", false},
    };
    for (const auto& [payload, expected] : cases) EXPECT_EQ(is_link_payload(payload), expected) << payload;
}

TEST(PermissionRequests, OnlyTheMicrophoneAloneIsAllowed) {
    using K = fw::PermissionKind;
    using A = fw::PermissionAnswer;
    // A new permission kind needs a row here, since the loop checks only what the table lists.
    const std::vector<std::pair<K, A>> cases = {
        {K::Microphone, A::Allow},         {K::Camera, A::Default},      {K::Location, A::Default},
        {K::Notifications, A::Default},    {K::OtherMediaCapture, A::Default}, {K::PointerLock, A::Default},
        {K::Other, A::Default},
    };
    for (int round = 0; round < 2; ++round) {  // nothing is remembered between requests
        for (const auto& [kind, answer] : cases) EXPECT_EQ(permission_answer(kind), answer) << static_cast<int>(kind);
    }
}

TEST(ContextThread, RunsTheWorkOnceOnItsOwnEightMebibyteStack) {
    // These locals are captured by reference and read right after the call, so run_on_large_stack
    // must finish the work before it returns.
    int runs = 0;
    std::size_t stack = 0;
    std::thread::id worker;
    auto done = run_on_large_stack([&] {
        ++runs;
        worker = std::this_thread::get_id();
        pthread_attr_t attributes;
        // A failed assertion leaves only the lambda. `stack` then stays 0 and the size check below
        // fails too.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(runs, 1);
    // A default thread id differs from this thread's as well, so this check means something only
    // together with the run count above.
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(stack, CONTEXT_STACK_BYTES);
}

}  // namespace
}  // namespace vesko
