#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/shell.hpp"
#include "ota/ota.hpp"

namespace vesko {
namespace {

void greet(fw::Invocation& call) {
    auto name = fw::string_arg(call, "name");
    if (!name) return call.responder->reject(name.error());
    call.responder->resolve("Hello, " + *name + "! You've been greeted from C++!");
}

#ifdef VESKO_TEST_SHELL
// Test build only: the bridge test page reports each result as one line of the file named by
// VESKO_TEST_REPORT.
void test_report(fw::Invocation& call) {
    auto line = fw::string_arg(call, "line");
    if (!line) return call.responder->reject(line.error());
    const char* path = std::getenv("VESKO_TEST_REPORT");
    if (!path || !*path) return call.responder->reject("VESKO_TEST_REPORT is not set");
    std::ofstream out(path, std::ios::app);
    out << *line << '\n';
    out.flush();
    if (!out) return call.responder->reject(std::string("cannot write ") + path);
    call.responder->resolve(nullptr);
}
#endif

}  // namespace

bool dispatch_command(fw::Invocation& call) {
    using Body = void (*)(fw::Invocation&);
    struct Entry {
        std::string_view name;
        Body body;
    };
    static constexpr Entry table[] = {
        {"greet", greet},
#ifdef VESKO_TEST_SHELL
        {"test_report", test_report},
#endif
    };
    for (const Entry& entry : table) {
        if (entry.name.size() == call.command.size() && entry.name == call.command) {
            entry.body(call);
            return true;
        }
    }
    return false;
}

fw::PermissionAnswer permission_answer(fw::PermissionKind kind) {
    return kind == fw::PermissionKind::Microphone ? fw::PermissionAnswer::Allow : fw::PermissionAnswer::NotHandled;
}

fw::PermissionAnswer on_permission_request(fw::Window& window, fw::PermissionKind kind) {
    (void)window;
    return permission_answer(kind);
}

std::expected<void, std::string> setup_shell(fw::App& app) {
    // A bundle promoted by start-up reconciliation must confirm within its time or roll back.
    ota::watch_pending_at_start(app, *app.state<ota::Ota>());
    return {};
}

}  // namespace vesko
