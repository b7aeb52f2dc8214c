// The baseline of the start-up and memory benchmarks: the smallest WebKitGTK program that shows a
// page the way the program does — an undecorated, centred 1400 x 700 window titled "Vesko" whose
// web view loads app://localhost/index.html from files held in memory, with the program's own
// engine settings (no compositing without a GPU, the smallest caches, the view hidden while the
// window is covered whole).
//   baseline_webview <web build output>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/engine_settings.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> files;

const char* content_type(const std::string& key) {
    static const std::map<std::string, const char*> types = {
        {".html", "text/html"},  {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},    {".svg", "image/svg+xml"},  {".png", "image/png"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"},    {".ttf", "font/ttf"},
        {".json", "application/json"}, {".wasm", "application/wasm"},
    };
    auto it = types.find(fs::path(key).extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string key = webkit_uri_scheme_request_get_path(request);
    auto it = files.find(key);
    if (it == files.end() && fs::path(key).extension().empty()) it = files.find("/index.html");
    if (it == files.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(it->second.data(),
                                                               static_cast<gssize>(it->second.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(it->second.size()));
    webkit_uri_scheme_response_set_content_type(response, content_type(key));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        g_printerr("usage: baseline_webview <web build output>\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    const fs::path dist = argv[1];
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files["/" + fs::relative(entry.path(), dist).generic_string()] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    WebKitWebContext* context = webkit_web_context_get_default();
    vesko::fw::apply_context_settings(context);
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vesko");
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 700);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitSettings* settings = webkit_settings_new();
    vesko::fw::apply_view_settings(settings);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    vesko::fw::follow_window_cover(window, view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
