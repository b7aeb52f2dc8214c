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

}  // namespace
}  // namespace vesko::fw
