#include "framework/engine_settings.hpp"

#include <string>
#include <system_error>

#include <gtk/gtk.h>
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

void follow_window_cover(GtkWidget* window, GtkWidget* view) {
    // The engine stops drawing, and the page turns hidden, when its window is minimised or
    // unmapped, but not when other windows cover it whole. An X server without a compositing
    // manager reports that (a composited desktop never does, and then nothing changes here):
    // while the window is fully covered its view is hidden, and it is shown again, with the
    // keyboard focus it had, as soon as any part of the window can be seen.
    gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK);
    g_signal_connect(window, "visibility-notify-event",
                     G_CALLBACK(+[](GtkWidget* toplevel, GdkEventVisibility* event, gpointer data) -> gboolean {
                         auto* page = static_cast<GtkWidget*>(data);
                         const bool covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
                         if (covered && gtk_widget_get_visible(page)) {
                             g_object_set_data(G_OBJECT(page), "vesko-cover-focus",
                                               GINT_TO_POINTER(gtk_widget_has_focus(page)));
                             gtk_widget_hide(page);
                         } else if (!covered && !gtk_widget_get_visible(page)) {
                             gtk_widget_show(page);
                             if (g_object_get_data(G_OBJECT(page), "vesko-cover-focus") != nullptr &&
                                 gtk_window_is_active(GTK_WINDOW(toplevel)))
                                 gtk_widget_grab_focus(page);
                         }
                         return FALSE;
                     }),
                     view);
}

}  // namespace vesko::fw
