#include "framework/engine_settings.hpp"

#include <string>
#include <system_error>

#include <webkit2/webkit2.h>

namespace vesko::fw {

bool has_gpu_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

void apply_view_settings(WebKitSettings* settings) {
    // The engine composites its layers with OpenGL. Without a GPU render node that OpenGL is a
    // software rasteriser, and every animated frame then recomposites the whole window on the
    // processor: more than a core for one small animation. Drawing without compositing repaints
    // only what changed.
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

void apply_context_settings(WebKitWebContext* context) {
    // The page is one application whose files come from memory through our own scheme: there is
    // no browsing history to keep in the back-forward cache and nothing worth a large memory cache.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

}  // namespace vesko::fw
