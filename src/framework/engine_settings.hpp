#pragma once
// How the web engine draws and caches for our single page: settings that keep an idle window
// cheap in processor time and memory.
#include <filesystem>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vesko::fw {

/** Whether `dri` (normally /dev/dri) offers a GPU render node ("renderD128" and the like). */
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

/** Per web view: without a GPU, draw without compositing (see engine_settings.cpp). */
void apply_view_settings(WebKitSettings* settings);

/** Per web context: the smallest caches, which suit one page served from memory. */
void apply_context_settings(WebKitWebContext* context);

/** Hides `view` while its toplevel `window` is entirely covered (see engine_settings.cpp). */
void follow_window_cover(GtkWidget* window, GtkWidget* view);

}  // namespace vesko::fw
