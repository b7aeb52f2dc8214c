// One running instance per user session. The first start owns the session-bus name
// "{identifier}.SingleInstance" and serves `org.SingleInstance.DBus.ExecuteCallback(as argv,
// s cwd)`; a later start finds the name taken, hands its arguments and working directory to the
// owner and exits with 0 before any window exists. Without a session bus every start runs alone.
//
// The callback runs on the plug-in's own session-bus thread (not the main thread): it hands
// window work to the main thread with `App::run_on_main` and must not wait for it (the main
// thread joins the bus thread when the program ends). Before it runs, the arguments go to the
// incoming-link plug-in (`deep_link_hand_over`), so a link of the configured scheme becomes the
// current link and is sent as "deep-link://new-url" from that same thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"

namespace vesko::fw {

using SecondInstanceCallback = std::function<void(App&, std::vector<std::string> argv, std::string cwd)>;

inline constexpr std::string_view kSingleInstanceInterface = "org.SingleInstance.DBus";

// "{identifier}.SingleInstance".
[[nodiscard]] std::string single_instance_bus_name(std::string_view identifier);
// The bus name as an object path: "/" and the name with "." as "/"; characters an object path
// cannot hold become "_" ("org.example.App.SingleInstance" → "/org/example/App/SingleInstance").
[[nodiscard]] std::string single_instance_object_path(std::string_view bus_name);

// Forwards this process's arguments (from /proc/self/cmdline) and working directory.
[[nodiscard]] std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback);
// The same with the arguments given (tests).
[[nodiscard]] std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback,
                                                             std::vector<std::string> argv);

// Gives the bus name back now (before the process replaces itself on a restart). Does nothing
// when this process does not own it. Any thread.
void release_single_instance_name();

}  // namespace vesko::fw
