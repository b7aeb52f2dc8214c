/*
 * Builds a WebKit view inside a GTK window from a WindowConfig and joins the two to the
 * application behind one Window object. create_window makes the widgets, moves them into a Window,
 * connects the signal handlers with that Window's address as their data, and only then loads the
 * start page. The handlers record GTK's events in the shared State, which queries such as
 * is_minimized and start_dragging read later, and they put permission, navigation and script
 * dialog requests to the application or to the pure rule functions in the middle. A window ends
 * either through GTK, when on_destroy clears the State's window pointer, or through ~Window, which
 * disconnects the handlers before it destroys the widget.
 */
#include <algorithm>
#include <cctype>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include "framework/app_impl.hpp"
#include "framework/asset_scheme.hpp"
#include "framework/bridge.hpp"
#include "framework/engine_settings.hpp"
#include "framework/window_state.hpp"

namespace vesko::fw {

// Takes over a State whose widgets already exist. No signals are connected here, because the
// handlers need the finished object's address; create_window connects them afterwards.
Window::Window(WindowConfig config, std::unique_ptr<State> state)
    : config_(std::move(config)), state_(std::move(state)) {}

Window::~Window() {
    // Our handlers must not run for a window that is going away with us.
    if (state_->content_manager != nullptr) {
        // The view holds its own reference to the content manager, so the manager can outlive the
        // unref below. The bridge's handlers have to be cut off by hand rather than left to end
        // with it.
        if (state_->bridge_link != nullptr) g_signal_handlers_disconnect_by_data(state_->content_manager, state_->bridge_link);
        g_object_unref(state_->content_manager);
    }
    // Null here means GTK destroyed the window first and on_destroy has already disconnected the
    // view. Neither widget may be touched then.
    if (state_->window != nullptr) {
        g_signal_handlers_disconnect_by_data(state_->view, this);
        // Disconnected before the destroy call, so on_destroy does not run for a half-destroyed
        // Window or report it to the application. Destroying the GTK window also takes down the
        // view it contains.
        g_signal_handlers_disconnect_by_data(state_->window, this);
        gtk_widget_destroy(GTK_WIDGET(state_->window));
    }
}

GtkWindow* Window::gtk_window() const { return state_->window; }
WebKitWebView* Window::web_view() const { return state_->view; }

// WebKit gives null while nothing has been loaded; callers get an empty string instead.
std::string Window::url() const {
    const gchar* uri = webkit_web_view_get_uri(state_->view);
    return uri != nullptr ? uri : "";
}

// Judged by the address the view has now, not by the configured one, so the answer can change with
// each navigation. on_permission relies on it to decide whether the application is asked at all.
bool Window::is_local_page() const { return is_asset_uri(url()); }

void Window::eval(const std::string& script) {
    // The length is passed explicitly, so the script need not end at its first null byte. With no
    // callback given, the call returns at once and the script's result or error is not reported
    // back.
    webkit_web_view_evaluate_javascript(state_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void Window::set_title(const std::string& title) { gtk_window_set_title(state_->window, title.c_str()); }
std::string Window::title() const {
    const gchar* title = gtk_window_get_title(state_->window);
    return title != nullptr ? title : "";
}
void Window::show() { gtk_widget_show_all(GTK_WIDGET(state_->window)); }
void Window::hide() { gtk_widget_hide(GTK_WIDGET(state_->window)); }
void Window::focus() {
#ifdef GDK_WINDOWING_X11
    // On X the window is presented with the server's time now. Plain presenting stamps the request
    // with the last input the window itself saw, and the X server ignores a focus request older
    // than the latest focus change: a window called forward by a link another program handed
    // over (a payment's return from the browser) would stay behind once the user had clicked in
    // it earlier and then gone to the browser.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(state_->window));
    // A window not yet realized has no GDK surface, and under Wayland the surface is not an X11
    // one; both cases go on to the plain present below.
    if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
        gtk_window_present_with_time(state_->window, gdk_x11_get_server_time(surface));
        return;
    }
#endif
    gtk_window_present(state_->window);
}
void Window::minimize() { gtk_window_iconify(state_->window); }
void Window::unminimize() { gtk_window_deiconify(state_->window); }
void Window::maximize() { gtk_window_maximize(state_->window); }
void Window::unmaximize() { gtk_window_unmaximize(state_->window); }
void Window::toggle_maximize() {
    if (is_maximized()) {
        unmaximize();
    } else {
        maximize();
    }
}
// Asks rather than forces: GTK sends a delete-event, which on_delete refuses while the window is
// not closable. ~Window destroys the widget without that question.
void Window::close() { gtk_window_close(state_->window); }

// Hands the pointer over to the window manager, which needs the button, root position and time of
// the press that began the drag. on_button_press stored them; without a held button there is no
// press to continue and the caller gets an error.
std::expected<void, std::string> Window::start_dragging() {
    if (!state_->button_held) return std::unexpected("the window can be dragged only while a mouse button is held");
    gtk_window_begin_move_drag(state_->window, static_cast<gint>(state_->button), static_cast<gint>(state_->x_root),
                               static_cast<gint>(state_->y_root), state_->time);
    // The window manager takes the pointer for the move, so the view may not see the release.
    // Clearing the flag here makes a second drag wait for a new press.
    state_->button_held = false;
    return {};
}

bool Window::is_maximized() const { return gtk_window_is_maximized(state_->window) != FALSE; }
// Reads the last state on_window_state recorded, so after minimize() it changes only once the
// window manager has reported the new state.
bool Window::is_minimized() const { return (state_->gdk_state & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool Window::is_fullscreen() const { return (state_->gdk_state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool Window::is_focused() const { return gtk_window_is_active(state_->window) != FALSE; }
bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(state_->window)) != FALSE; }
bool Window::is_decorated() const { return gtk_window_get_decorated(state_->window) != FALSE; }
bool Window::is_resizable() const { return gtk_window_get_resizable(state_->window) != FALSE; }
bool Window::is_enabled() const { return gtk_widget_get_sensitive(GTK_WIDGET(state_->window)) != FALSE; }
bool Window::is_always_on_top() const {
    // Before the window manager has reported any state, the setting it was asked for.
    if (!state_->gdk_state_known) return config_.always_on_top;
    // From the first report on, the real state wins over the setting, since a window manager is
    // free to ignore the request to keep a window above.
    return (state_->gdk_state & GDK_WINDOW_STATE_ABOVE) != 0;
}
int Window::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(state_->window)); }

// GTK counts in application pixels and callers get physical ones, hence the multiplication: an
// origin of (100, 50) at scale 2 becomes {200, 100}. The GDK window exists only after realization;
// before that GTK's own idea of the position is used.
PhysicalPoint Window::inner_position() const {
    int x = 0;
    int y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(state_->window)); gdk != nullptr) {
        gdk_window_get_origin(gdk, &x, &y);
    } else {
        gtk_window_get_position(state_->window, &x, &y);
    }
    int scale = scale_factor();
    return {x * scale, y * scale};
}

PhysicalPoint Window::outer_position() const {
    int scale = scale_factor();
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(state_->window)); gdk != nullptr) {
        GdkRectangle frame{};
        // The frame extents include the window manager's title bar and borders, which the origin
        // used by inner_position leaves out.
        gdk_window_get_frame_extents(gdk, &frame);
        return {frame.x * scale, frame.y * scale};
    }
    int x = 0;
    int y = 0;
    gtk_window_get_position(state_->window, &x, &y);
    return {x * scale, y * scale};
}

// The size without the window manager's decorations, in physical pixels. on_configure compares
// successive results of this to tell a resize from a move.
PhysicalSize Window::inner_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(state_->window, &width, &height);
    int scale = scale_factor();
    return {width * scale, height * scale};
}

PhysicalSize Window::outer_size() const {
    int scale = scale_factor();
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(state_->window)); gdk != nullptr) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return {frame.width * scale, frame.height * scale};
    }
    // Before realization there is no frame to measure, so the inner size stands in for the outer
    // one.
    return inner_size();
}

PhysicalSize Window::web_view_size() const {
    int scale = scale_factor();
    return {gtk_widget_get_allocated_width(GTK_WIDGET(state_->view)) * scale,
            gtk_widget_get_allocated_height(GTK_WIDGET(state_->view)) * scale};
}

// Turns one capture request into one or two questions through `ask`, in a fixed order. With both
// devices wanted, microphone Allow and camera Default give Default; microphone Deny ends it at
// once, and the camera is never asked about.
PermissionAnswer decide_media_request(bool audio, bool video,
                                      const std::function<PermissionAnswer(PermissionKind)>& ask) {
    if (audio && video) {
        // Each device is asked on its own; a refused microphone refuses the whole request, and
        // the camera's answer decides otherwise.
        if (ask(PermissionKind::Microphone) == PermissionAnswer::Deny) return PermissionAnswer::Deny;
        return ask(PermissionKind::Camera);
    }
    if (audio) return ask(PermissionKind::Microphone);
    if (video) return ask(PermissionKind::Camera);
    // A request for neither device still needs an answer, so it is asked under a kind of its own
    // rather than allowed or refused here.
    return ask(PermissionKind::OtherMediaCapture);
}

// Gives the full address of the page a window opens with. navigation_verdict compares against the
// same result, so the page loaded first is also one the window may stay on.
std::string window_start_url(const WindowConfig& config) {
    std::string_view url = config.url;
    // An address with a scheme is taken as it is; anything else is a file of the app.
    auto colon = url.find(':');
    // A colon alone is not enough, as what precedes it must look like a scheme. In "a/b:c" the
    // prefix "a/b" contains a slash, so this is a file of the app, while "about:blank" passes.
    // Testing colon > 0 first also ensures that front() is not called on an empty string.
    bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                      std::isalpha(static_cast<unsigned char>(url.front())) != 0 &&
                      url.substr(0, colon).find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == std::string_view::npos;
    if (has_scheme) return config.url;
    while (url.starts_with('/')) url.remove_prefix(1);
    // Leading slashes were stripped above, so "/settings" and "settings" give the same address
    // with a single slash after the origin.
    return std::string(kAssetOrigin) + "/" + std::string(url);
}

// Decides from its arguments alone, without touching GTK or WebKit, so the rules can be checked
// without a window. Staying inside is tested first, then leaving through the link opener; whatever
// matches neither is refused.
NavigationVerdict navigation_verdict(const WindowConfig& config, const NavigationRequest& request) {
    const bool inside = is_asset_uri(request.uri);
    // "about:srcdoc" is an inline frame's own document (only a frame can have one), which stays
    // inside the page that made it.
    const bool inline_frame = request.uri == "about:srcdoc";
    if (!request.new_window && (inside || inline_frame || request.uri == window_start_url(config)))
        return NavigationVerdict::Allow;
    // Only what the user asked for goes out: a page's script, form, refresh or drop never
    // starts another program.
    const bool followed = request.user_gesture && (request.link_click || request.new_window);
    // An inside address gets this far only as a new-window request. It is not handed to the link
    // opener, so it ends in Refuse, even when the user clicked.
    if (followed && !inside) return NavigationVerdict::OpenOutside;
    return NavigationVerdict::Refuse;
}

namespace {

// The signal handlers below get the Window; it outlives its GTK widgets' signals (see ~Window).
Window& from(gpointer data) { return *static_cast<Window*>(data); }

AppImpl& app_of(Window& window) { return *window.state().app; }

// TRUE tells GTK the event is dealt with and the window stays open. FALSE lets GTK's default
// handling destroy it, which leads to on_destroy.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) { return from(data).is_closable() ? FALSE : TRUE; }

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    from(data).state().gdk_state = event->new_window_state;
    from(data).state().gdk_state_known = true;
    return FALSE;
}

// Keeps the details of the latest press for start_dragging. GTK sends extra double- and
// triple-click events besides the plain presses, and those are skipped. FALSE lets the page
// receive the click as usual.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& state = from(data).state();
    if (event->type == GDK_BUTTON_PRESS) {
        state.button_held = true;
        state.button = event->button;
        state.x_root = event->x_root;
        state.y_root = event->y_root;
        state.time = event->time;
    }
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    from(data).state().button_held = false;
    return FALSE;
}

// Zooms in steps of 0.1 and holds the level between 0.25 and 5.0, so minus at 0.3 gives 0.25, not
// 0.2. TRUE keeps a zoom key from reaching the page; other Ctrl combinations pass through.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    Window& window = from(data);
    if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    WebKitWebView* view = window.web_view();
    double level = webkit_web_view_get_zoom_level(view);
    switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add: webkit_web_view_set_zoom_level(view, std::min(level + 0.1, 5.0)); return TRUE;
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract: webkit_web_view_set_zoom_level(view, std::max(level - 0.1, 0.25)); return TRUE;
        case GDK_KEY_0:
        case GDK_KEY_KP_0: webkit_web_view_set_zoom_level(view, 1.0); return TRUE;
        default: return FALSE;
    }
}

// Runs at realization because the functions are set on the GDK window, which does not exist
// earlier. With all three allowed, the window manager's defaults are left alone.
void on_realize(GtkWidget* widget, gpointer data) {
    const auto& config = from(data).config();
    if (config.maximizable && config.minimizable && config.closable) return;
    // GDK_FUNC_ALL with other bits means "everything except these".
    int functions = GDK_FUNC_ALL;
    // With GDK_FUNC_ALL set, adding a bit takes that function away: a config that only forbids
    // maximizing gives ALL | MAXIMIZE, meaning everything but maximize.
    if (!config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (!config.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (!config.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

PermissionAnswer ask(Window& window, PermissionKind kind) { return app_of(window).ask_permission(window, kind); }

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    Window& window = from(data);
    // The application's answers are for its own page; any other page gets the engine's refusal.
    if (!window.is_local_page()) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    auto ask_window = [&window](PermissionKind kind) { return ask(window, kind); };
    PermissionAnswer answer = PermissionAnswer::Default;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        answer = decide_media_request(webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                                      webkit_user_media_permission_is_for_video_device(media) != FALSE, ask_window);
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        answer = ask_window(PermissionKind::Location);
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        answer = ask_window(PermissionKind::Notifications);
    } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
        answer = ask_window(PermissionKind::PointerLock);
    } else {
        answer = ask_window(PermissionKind::Other);
    }
    // Allow and Deny settle the request here, and TRUE tells WebKit so. Default leaves it
    // unanswered and returns FALSE, which passes it to WebKit's own handling.
    switch (answer) {
        case PermissionAnswer::Allow: webkit_permission_request_allow(request); return TRUE;
        case PermissionAnswer::Deny: webkit_permission_request_deny(request); return TRUE;
        case PermissionAnswer::Default: return FALSE;
    }
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    // Response decisions carry no navigation action, so they must leave before the cast below;
    // WebKit then applies its default to them. The two remaining types are both navigation policy
    // decisions.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    Window& window = from(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";
    NavigationRequest request{target,
                              webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
                              webkit_navigation_action_is_user_gesture(action) != FALSE,
                              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION};
    switch (navigation_verdict(window.config(), request)) {
        case NavigationVerdict::Allow: webkit_policy_decision_use(decision); return TRUE;
        case NavigationVerdict::OpenOutside:
            // The view is told to drop the navigation before the address goes to the application,
            // so the page stays where it is while the link opens elsewhere.
            webkit_policy_decision_ignore(decision);
            app_of(window).open_external_link(target);
            return TRUE;
        case NavigationVerdict::Refuse: break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Waits for the commit, not the start of a load: until then the old document is still shown and
// its listeners are in use, and a load that fails early leaves them in place.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Window& window = from(data);
    // A new document has none of the old one's listeners.
    if (event == WEBKIT_LOAD_COMMITTED) app_of(window).forget_page_listeners(window.label());
}

// GTK sends configure events for moves as well as resizes. Comparing with the last size keeps a
// plain move from emitting a resize event to the application.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    Window& window = from(data);
    auto& state = window.state();
    PhysicalSize size = window.inner_size();
    if (size.width != state.last_width || size.height != state.last_height) {
        state.last_width = size.width;
        state.last_height = size.height;
        app_of(window).emit("window://resized", {{"width", size.width}, {"height", size.height}});
    }
    return FALSE;
}

// Handles a window destroyed by GTK, for example after on_delete let it close. The view may live a
// little longer through other references, so its handlers are disconnected first.
void on_destroy(GtkWidget*, gpointer data) {
    Window& window = from(data);
    g_signal_handlers_disconnect_by_data(window.state().view, &window);
    // Tells ~Window that the widgets are gone, so it does not destroy them again. It must be set
    // before the application hears of the end, and nothing below that call uses the Window.
    window.state().window = nullptr;
    app_of(window).window_destroyed(window.label());
}

// The page's alert, confirm and prompt: the program's own box, titled with its name (the
// engine's own box is titled with the page's address), answered without blocking the main loop.
struct ScriptReply {
    // Holds a reference while the box is unanswered, and null once it has been answered; both
    // callbacks use that to answer the page exactly once.
    WebKitScriptDialog* dialog;
    // Belongs to the box and is null except for a prompt.
    GtkWidget* entry;
};

// Builds the box, shows it and returns at once with TRUE, so WebKit does not open its own. The
// page's script stays suspended until the dialog is closed in one of the two callbacks below.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    Window& window = from(data);
    const std::string& product = app_of(window).context().product_name;
    const std::string title = product.empty() ? window.config().title : product;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    GtkWidget* box = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(box), window.gtk_window());
    gtk_window_set_modal(GTK_WINDOW(box), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(box), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    // An alert has nothing to decline, so it gets only OK. Confirm, prompt and the question before
    // leaving a page can be cancelled.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
    gtk_container_set_border_width(GTK_CONTAINER(content), 12);
    gtk_box_set_spacing(GTK_BOX(content), 10);
    GtkWidget* message = gtk_label_new(webkit_script_dialog_get_message(dialog));
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
    gtk_label_set_selectable(GTK_LABEL(message), TRUE);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_box_pack_start(GTK_BOX(content), message, FALSE, FALSE, 0);
    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
        // Enter in the text field triggers the default response, which is OK.
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
    }

    // The answer comes after this handler has returned, and WebKit frees the dialog unless someone
    // holds a reference. Each of the two callbacks that may finish it drops this one.
    webkit_script_dialog_ref(dialog);
    g_signal_connect_data(
        box, "response",
        G_CALLBACK(+[](GtkDialog* self, gint response, gpointer reply_data) {
            auto* reply = static_cast<ScriptReply*>(reply_data);
            if (reply->dialog == nullptr) return;
            // Closing the box by its title bar or with Escape gives another response code, so it
            // counts as Cancel.
            const bool ok = response == GTK_RESPONSE_OK;
            switch (webkit_script_dialog_get_dialog_type(reply->dialog)) {
                case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                    webkit_script_dialog_confirm_set_confirmed(reply->dialog, ok ? TRUE : FALSE);
                    break;
                case WEBKIT_SCRIPT_DIALOG_PROMPT:
                    // Cancel answers null; OK the text as typed.
                    if (ok) webkit_script_dialog_prompt_set_text(reply->dialog, gtk_entry_get_text(GTK_ENTRY(reply->entry)));
                    break;
                default:
                    break;
            }
            WebKitScriptDialog* done = reply->dialog;
            // Cleared before the box is destroyed, because destroying it ends the signal
            // connection and runs the cleanup below, which would otherwise close and release the
            // dialog a second time.
            reply->dialog = nullptr;
            webkit_script_dialog_close(done);
            webkit_script_dialog_unref(done);
            gtk_widget_destroy(GTK_WIDGET(self));
        }),
        new ScriptReply{dialog, entry},
        +[](gpointer reply_data, GClosure*) {
            // A box destroyed without an answer (its window went) still lets the page go on.
            auto* reply = static_cast<ScriptReply*>(reply_data);
            if (reply->dialog != nullptr) {
                webkit_script_dialog_close(reply->dialog);
                webkit_script_dialog_unref(reply->dialog);
            }
            // Freed with the signal connection, so the reply lives as long as the response handler
            // can run, whether or not an answer came.
            delete reply;
        },
        GConnectFlags(0));
    gtk_widget_show_all(box);
    if (entry != nullptr) gtk_widget_grab_focus(entry);
    return TRUE;
}

/** Asks GTK for the theme variant the window's page draws in. */
void follow_page_theme(const WindowConfig& config) {
    // Other values leave the desktop's own preference in force. The GTK setting is shared by the
    // whole process, so the last window created with a theme decides for the others too.
    if (config.theme != "dark" && config.theme != "light") return;
    if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr)
        g_object_set(settings, "gtk-application-prefer-dark-theme", config.theme == "dark" ? TRUE : FALSE, nullptr);
}

// Passes the Window's address as handler data. ~Window and on_destroy disconnect by that same
// pointer, so a handler connected with other data would escape them.
template <class F>
void connect(gpointer instance, const char* signal, F handler, Window& window) {
    g_signal_connect(instance, signal, G_CALLBACK(handler), &window);
}

}  // namespace

// Creates the window in an order that matters: widgets, then the Window that owns them, then its
// properties, then handlers and bridge, and last the first load and showing.
std::unique_ptr<Window> create_window(AppImpl& app, const WindowConfig& config, WebKitWebContext* context,
                                      const Image& icon) {
    auto state = std::make_unique<Window::State>();
    state->app = &app;
    gchar* token = g_uuid_string_random();
    state->token = token;
    g_free(token);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config.javascript ? TRUE : FALSE);
    apply_view_settings(settings);
#ifndef VESKO_FW_RELEASE
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", config.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
    // The context, content manager and policies can be given to a view only at construction, so
    // they go in here rather than through setters later.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "website-policies", policies, nullptr));
    // The view keeps its own references to the policies and settings, so ours are dropped. The
    // content manager's is kept in the State and released in ~Window.
    g_object_unref(policies);
    g_object_unref(settings);
    GtkWidget* gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(gtk), view);
    state->window = GTK_WINDOW(gtk);
    state->view = WEBKIT_WEB_VIEW(view);
    state->content_manager = content;

    // The Window lives on the heap, so the address given to the handlers stays valid when the
    // unique_ptr is returned to the caller.
    auto window = std::make_unique<Window>(config, std::move(state));
    Window& w = *window;
    GtkWindow* win = w.gtk_window();

    gtk_window_set_title(win, config.title.c_str());
    follow_page_theme(config);
    gtk_window_set_default_size(win, config.width, config.height);
    GdkGeometry geometry{};
    int hints = 0;
    // One given bound is enough to set the hint, and the other side gets a value that does not
    // restrict: a min_width of 400 alone gives a minimum of 400 by 0. The maximum below uses
    // G_MAXINT16 in the same way.
    if (config.min_width || config.min_height) {
        geometry.min_width = config.min_width.value_or(0);
        geometry.min_height = config.min_height.value_or(0);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = config.max_width.value_or(G_MAXINT16);
        geometry.max_height = config.max_height.value_or(G_MAXINT16);
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(win, config.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(win, config.decorations ? TRUE : FALSE);
    // A position needs both coordinates; with only x or only y given, it is ignored and the centre
    // setting decides.
    if (config.x && config.y) {
        gtk_window_move(win, *config.x, *config.y);
    } else if (config.center) {
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    }
    gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(win, config.skip_taskbar ? TRUE : FALSE);
    if (config.always_on_top) gtk_window_set_keep_above(win, TRUE);
    if (config.always_on_bottom) gtk_window_set_keep_below(win, TRUE);
    if (config.visible_on_all_workspaces) gtk_window_stick(win);
    if (!config.focus) gtk_window_set_focus_on_map(win, FALSE);
    if (!config.focusable) gtk_window_set_accept_focus(win, FALSE);
    if (config.fullscreen) gtk_window_fullscreen(win);
    if (config.maximized) gtk_window_maximize(win);
    // Transparency takes all of these steps: a visual with an alpha channel, which must be set
    // before the window is realized, no theme background painted by GTK, and a clear background in
    // the view. A screen without such a visual returns null and keeps its default.
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(win));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual != nullptr)
            gtk_widget_set_visual(GTK_WIDGET(win), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w.web_view(), &clear);
    }
    // The pixel buffer must hold exactly four bytes per pixel, such as 4096 for 32 by 32, since
    // the pixbuf reads rows of width * 4 bytes. An empty or mismatched icon is skipped, and the
    // window keeps the default one.
    if (icon.width > 0 && icon.height > 0 &&
        icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
        // g_bytes_new copies the pixels, so the caller's image need not outlive this call. The
        // pixbuf and the window take their own references, which is why ours are released.
        GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                      static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
        g_bytes_unref(pixels);
        gtk_window_set_icon(win, pixbuf);
        g_object_unref(pixbuf);
    }

    // Connected before the load and before showing, so the first navigation already passes
    // on_decide_policy and on_realize can still set the window functions.
    connect(win, "delete-event", on_delete, w);
    connect(win, "destroy", on_destroy, w);
    connect(win, "window-state-event", on_window_state, w);
    connect(win, "configure-event", on_configure, w);
    connect(win, "realize", on_realize, w);
    connect(view, "button-press-event", on_button_press, w);
    connect(view, "button-release-event", on_button_release, w);
    connect(view, "permission-request", on_permission, w);
    connect(view, "decide-policy", on_decide_policy, w);
    connect(view, "load-changed", on_load_changed, w);
    connect(view, "script-dialog", on_script_dialog, w);
    if (config.zoom_hotkeys) connect(view, "key-press-event", on_key_press, w);

    follow_window_cover(gtk, view);
    attach_bridge(w, app);
    webkit_web_view_load_uri(w.web_view(), window_start_url(config).c_str());
    if (config.visible) {
        gtk_widget_show_all(gtk);
        if (config.focus) gtk_window_present(win);
    } else {
        // Only the view is marked visible, so the window stays off screen but has its content
        // ready when it is shown later.
        gtk_widget_show(view);
    }
    return window;
}

}  // namespace vesko::fw
