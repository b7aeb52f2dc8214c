/*
 * Lets the page end or restart the program, and reads the process's own command line. Both
 * commands only ask the main loop to end; for a restart a flag is left behind, and the plug-in's
 * destructor later replaces the process image. The arguments for that are captured at setup, so
 * setup must have run before a restart can be accepted.
 */
#include "framework/plugins/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "framework/plugins/single_instance.hpp"
#include "framework/text.hpp"

namespace vesko::fw {

// "a\0\0b\0" gives "a", "" and "b": empty arguments are kept, and the closing NUL adds no extra
// one.
std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> arguments;
    while (!text.empty()) {
        auto end = text.find('\0');
        arguments.emplace_back(text.substr(0, end));
        // Text without a final NUL still counts as the last argument.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return arguments;
}

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return {};
    // Files under /proc report no useful size, so the text is read until the stream ends.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return split_command_line(text);
}

std::expected<int, std::string> exit_code_arg(const Invocation& call) {
    if (!call.args.is_object()) return 0;
    auto found = call.args.find("code");
    if (found == call.args.end() || found->is_null()) return 0;
    if (!found->is_number_integer())
        return std::unexpected(fill("invalid args `code` for command `{}`: type must be number, but is {}",
                                    call.command, found->type_name()));
    auto code = found->get<long long>();
    // Checked in the wider type, before narrowing: 2147483648 is refused instead of turning into a
    // negative code.
    if (code < INT_MIN || code > INT_MAX)
        return std::unexpected(fill("invalid args `code` for command `{}`: {} is out of range", call.command, code));
    return static_cast<int>(code);
}

// A null, empty or relative value falls back to the link to the running executable.
std::string restart_program(const char* appimage) {
    if (appimage != nullptr && appimage[0] == '/') return appimage;
    return "/proc/self/exe";
}

namespace {

class ProcessPlugin final : public Plugin {
public:
    // The framework destroys its plug-ins after the main loop has ended, the windows are gone and
    // the task pools have stopped: the point where a restart can replace the process.
    ~ProcessPlugin() override {
        if (!restart_) return;
        // The new image must find the single-instance name free, or it would hand its
        // arguments to the process it replaces.
        release_single_instance_name();
        // execv discards unwritten stdio buffers, so they are flushed first.
        std::fflush(nullptr);
        std::vector<char*> argv;
        for (auto& argument : arguments_) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Only the file to run comes from here; argv[0] stays what the process was started with.
        std::string program = restart_program(std::getenv("APPIMAGE"));
        ::execv(program.c_str(), argv.data());
        // Reached only when execv failed, since a successful call does not return.
        std::fprintf(stderr, "failed to restart the application: %s\n", std::strerror(errno));
        std::fflush(stderr);
        std::abort();
    }

    std::string_view name() const override { return "process"; }

    void setup(App&) override { arguments_ = process_arguments(); }

    bool handle(App& app, Invocation& call) override {
        if (call.command == "restart") {
            // Refused now, while the page can still be told, because the destructor would have no
            // argument list to pass on.
            if (arguments_.empty()) {
                call.responder->reject("cannot restart: the program's arguments are unknown");
                return true;
            }
            // Only marks the restart; the exit request below leads to the destructor that performs
            // it.
            restart_ = true;
            call.responder->resolve(nullptr);
            app.exit(0);
            return true;
        }
        if (call.command == "exit") {
            auto code = exit_code_arg(call);
            if (!code) return call.responder->reject(code.error()), true;
            // Answered before the loop is asked to end.
            call.responder->resolve(nullptr);
            app.exit(*code);
            return true;
        }
        return false;
    }

private:
    std::vector<std::string> arguments_;
    bool restart_ = false;  // main thread only
};

}  // namespace

std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace vesko::fw
