#include <vector>

#include <gtest/gtest.h>

#include "framework/window_state.hpp"

namespace vesko::fw {
namespace {

struct MediaCase {
    const char* name;
    bool audio;
    bool video;
    PermissionAnswer microphone;
    PermissionAnswer camera;
    PermissionAnswer expected;
    std::vector<PermissionKind> asked;
};

TEST(MediaPermission, AsksEachDeviceAndTheRightOneDecides) {
    using enum PermissionAnswer;
    using K = PermissionKind;
    const MediaCase cases[] = {
        {"microphone only", true, false, Allow, Default, Allow, {K::Microphone}},
        {"both, camera default", true, true, Allow, Default, Default, {K::Microphone, K::Camera}},
        {"both, camera allowed", true, true, Allow, Allow, Allow, {K::Microphone, K::Camera}},
        {"both, microphone denied", true, true, Deny, Allow, Deny, {K::Microphone}},
        {"camera only", false, true, Allow, Default, Default, {K::Camera}},
        {"neither device", false, false, Allow, Allow, Allow, {K::OtherMediaCapture}},
    };
    for (const auto& c : cases) {
        std::vector<PermissionKind> asked;
        auto answer = decide_media_request(c.audio, c.video, [&](PermissionKind kind) {
            asked.push_back(kind);
            if (kind == K::Microphone) return c.microphone;
            if (kind == K::Camera) return c.camera;
            return Allow;
        });
        EXPECT_EQ(answer, c.expected) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(WindowUrl, RelativeAddressesGoThroughTheAssetScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "app://localhost/index.html"},
        {"/settings", "app://localhost/settings"},
        {"https://example.com/", "https://example.com/"},
        {"about:blank", "about:blank"},
        {"data:text/html,x", "data:text/html,x"},
        {"a/b:c", "app://localhost/a/b:c"},
    };
    for (const auto& [url, expected] : cases) {
        WindowConfig config;
        config.url = url;
        EXPECT_EQ(window_start_url(config), expected) << url;
    }
}

TEST(Navigation, TheWindowStaysOnTheAppAndFollowedLinksGoOutside) {
    using enum NavigationVerdict;
    struct Case {
        const char* uri;
        bool link_click;
        bool user_gesture;
        bool new_window;
        NavigationVerdict expected;
    };
    const Case cases[] = {
        {"app://localhost/index.html", false, false, false, Allow},
        {"app://localhost/settings?tab=x#y", true, true, false, Allow},
        {"app://localhost", false, false, false, Allow},
        // A frame's inline document stays inside the page that made it.
        {"about:srcdoc", false, false, false, Allow},
        {"about:srcdoc", false, false, true, Refuse},
        // Script, form, refresh and drop navigations out of the app: nothing happens.
        {"http://127.0.0.1:8080/", false, false, false, Refuse},
        {"http://127.0.0.1:8080/", false, true, false, Refuse},  // a form the user sent
        {"file:///tmp/dropped.html", false, false, false, Refuse},
        {"about:blank", false, false, false, Refuse},
        {"data:text/html,x", false, false, false, Refuse},
        {"blob:app://localhost/1234", false, false, false, Refuse},
        {"app://localhost.evil.example/", false, false, false, Refuse},
        {"app://localhost:81/", false, false, false, Refuse},
        // A link the script clicked for the user does not go out.
        {"https://example.com/", true, false, false, Refuse},
        // The user's own link clicks and new-window requests go to the link opener.
        {"https://example.com/", true, true, false, OpenOutside},
        {"mailto:someone@example.com", true, true, false, OpenOutside},
        {"https://example.com/", false, true, true, OpenOutside},
        {"https://example.com/", false, false, true, Refuse},
        // A new window is never opened, not even on the app's own pages.
        {"app://localhost/index.html", true, true, true, Refuse},
    };
    WindowConfig config;
    config.url = "index.html";
    for (const auto& c : cases) {
        NavigationRequest request{c.uri, c.link_click, c.user_gesture, c.new_window};
        EXPECT_EQ(navigation_verdict(config, request), c.expected) << c.uri << " link " << c.link_click << " user "
                                                                   << c.user_gesture << " new " << c.new_window;
    }
    // A window configured with a page elsewhere may show that one page and nothing beside it.
    WindowConfig remote;
    remote.url = "http://127.0.0.1:9/page.html";
    EXPECT_EQ(navigation_verdict(remote, {"http://127.0.0.1:9/page.html"}), Allow);
    EXPECT_EQ(navigation_verdict(remote, {"http://127.0.0.1:9/other.html"}), Refuse);
}

}  // namespace
}  // namespace vesko::fw
