#include <gtest/gtest.h>

#include <pthread.h>

#include <optional>
#include <thread>

#include "lib/shell.hpp"

namespace vesko {
namespace {

struct Answer {
    int count = 0;
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
};

class RecordingResponder final : public fw::Responder {
public:
    explicit RecordingResponder(Answer& answer) : answer_(answer) {}
    void resolve(nlohmann::json value) override {
        ++answer_.count;
        answer_.value = std::move(value);
    }
    void resolve_bytes(fw::Bytes bytes) override {
        ++answer_.count;
        answer_.value = nlohmann::json::binary(std::move(bytes));
    }
    void reject(std::string message) override {
        ++answer_.count;
        answer_.error = std::move(message);
    }

private:
    Answer& answer_;
};

struct Dispatched {
    bool handled;
    Answer answer;
};

Dispatched dispatch(std::string command, nlohmann::json args) {
    Dispatched out{false, {}};
    fw::Invocation call{std::move(command), std::move(args), "main",
                        std::make_shared<RecordingResponder>(out.answer)};
    out.handled = dispatch_command(call);
    return out;
}

TEST(DispatchCommand, GreetAnswersItsGreeting) {
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {{{"name", "Ada"}}, "Hello, Ada! You've been greeted from C++!"},
        {{{"name", ""}}, "Hello, ! You've been greeted from C++!"},
        {{{"name", "Zoë \"x\""}, {"extra", 1}}, "Hello, Zoë \"x\"! You've been greeted from C++!"},
    };
    for (const auto& [args, greeting] : cases) {
        const auto result = dispatch("greet", args);
        EXPECT_TRUE(result.handled) << args;
        EXPECT_EQ(result.answer.count, 1) << args;
        EXPECT_EQ(result.answer.value, nlohmann::json(greeting)) << args;
    }
}

TEST(DispatchCommand, GreetRejectsAMissingOrNonStringName) {
    const auto missing = dispatch("greet", nlohmann::json::object());
    EXPECT_TRUE(missing.handled);
    EXPECT_EQ(missing.answer.count, 1);
    EXPECT_EQ(missing.answer.error,
              "invalid args `name` for command `greet`: command greet missing required key name");

    for (const nlohmann::json& name : {nlohmann::json(5), nlohmann::json(nullptr), nlohmann::json::array({"Ada"})}) {
        const auto wrong = dispatch("greet", {{"name", name}});
        EXPECT_TRUE(wrong.handled);
        EXPECT_EQ(wrong.answer.count, 1);
        ASSERT_TRUE(wrong.answer.error.has_value()) << name;
        EXPECT_TRUE(wrong.answer.error->starts_with("invalid args `name` for command `greet`: ")) << *wrong.answer.error;
        EXPECT_FALSE(wrong.answer.value.has_value());
    }
}

TEST(DispatchCommand, OtherNamesAreLeftToTheBridgeUnanswered) {
    // Exact, case-sensitive names only; the test build's reporting command is not in the program.
    for (const char* name : {"Greet", "gree", "greet ", "greetx", "", "test_report", "plugin:window|title"}) {
        const auto result = dispatch(name, {{"name", "Ada"}, {"line", "x"}});
        EXPECT_FALSE(result.handled) << name;
        EXPECT_EQ(result.answer.count, 0) << name;
    }
}

TEST(PermissionRequests, OnlyTheMicrophoneAloneIsAllowed) {
    using K = fw::PermissionKind;
    using A = fw::PermissionAnswer;
    const std::vector<std::pair<K, A>> cases = {
        {K::Microphone, A::Allow},       {K::Camera, A::NotHandled},      {K::MicrophoneAndCamera, A::NotHandled},
        {K::Geolocation, A::NotHandled}, {K::Notification, A::NotHandled}, {K::Other, A::NotHandled},
    };
    for (int round = 0; round < 2; ++round) {  // nothing is remembered between requests
        for (const auto& [kind, answer] : cases) EXPECT_EQ(permission_answer(kind), answer) << static_cast<int>(kind);
    }
}

TEST(ContextThread, RunsTheWorkOnceOnItsOwnEightMebibyteStack) {
    int runs = 0;
    std::size_t stack = 0;
    std::thread::id worker;
    auto done = run_on_large_stack([&] {
        ++runs;
        worker = std::this_thread::get_id();
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(runs, 1);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(stack, CONTEXT_STACK_BYTES);
}

}  // namespace
}  // namespace vesko
