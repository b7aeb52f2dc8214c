#include "lib/tray.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "base/strings.hpp"
#include "base/xdg.hpp"
#include "framework/app.hpp"
#include "lib/launcher.hpp"
#include "lib/tray_images.hpp"
#include "lib/window_ops.hpp"

namespace vesko {
namespace {

using base::str_cat;
using Outcome = std::expected<void, std::string>;

// ---- the application indicator, loaded at run time ----

// The few entry points of the indicator library that the tray uses. Their C types: an
// indicator is a GObject; the category and status are C enums.
struct IndicatorApi {
    using NewWithPath = GObject* (*)(const char* id, const char* icon_name, int category, const char* icon_dir);
    using SetStatus = void (*)(GObject* indicator, int status);
    using SetMenu = void (*)(GObject* indicator, GtkMenu* menu);
    using SetIconFull = void (*)(GObject* indicator, const char* icon_name, const char* description);

    static constexpr int CATEGORY_APPLICATION_STATUS = 0;
    static constexpr int STATUS_ACTIVE = 1;

    NewWithPath new_with_path = nullptr;
    SetStatus set_status = nullptr;
    SetMenu set_menu = nullptr;
    SetIconFull set_icon_full = nullptr;
};

// Loads the library once per process; the handle stays open for the program's life.
std::expected<const IndicatorApi*, std::string> indicator_api() {
    static const std::expected<IndicatorApi, std::string> loaded = []() -> std::expected<IndicatorApi, std::string> {
        std::string reason;
        for (const char* library : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
            void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                reason = ::dlerror();
                continue;
            }
            IndicatorApi api;
            const auto bind = [&](auto& slot, const char* symbol) {
                slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, symbol));
                return slot != nullptr;
            };
            if (bind(api.new_with_path, "app_indicator_new_with_path") && bind(api.set_status, "app_indicator_set_status") &&
                bind(api.set_menu, "app_indicator_set_menu") && bind(api.set_icon_full, "app_indicator_set_icon_full"))
                return api;
            reason = str_cat(library, " lacks the indicator functions");
            ::dlclose(handle);
        }
        return std::unexpected(str_cat("the tray library could not be loaded: ", reason));
    }();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

// Where the tray's picture files live: a folder of our own in the user's runtime directory, or
// a private folder in the temporary directory when there is none.
std::expected<std::filesystem::path, std::string> tray_image_dir() {
    if (auto runtime = base::runtime_dir()) return *runtime / str_cat(executable_stem(), "-tray");
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / str_cat(executable_stem(), "-tray-", static_cast<unsigned>(::getuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(str_cat("cannot create ", dir.native(), ": ", std::strerror(errno)));
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::unexpected(str_cat(dir.native(), " is not a private folder"));
    return dir;
}

class IndicatorIcon final : public TrayIcon {
public:
    IndicatorIcon(const IndicatorApi& api, GObject* indicator, std::filesystem::path dir)
        : api_(api), indicator_(indicator), dir_(std::move(dir)) {}
    IndicatorIcon(const IndicatorIcon&) = delete;
    IndicatorIcon& operator=(const IndicatorIcon&) = delete;
    ~IndicatorIcon() override { g_object_unref(indicator_); }

    [[nodiscard]] std::string_view id() const override { return TRAY_ID; }

    // The indicator hands the desktop a file name, so the picture is written out first. Each
    // picture has its own name: the desktop may keep a picture it has seen under a name.
    Outcome set_image(const TrayImage& image) override {
        if (auto written = write_if_changed(dir_ / str_cat(image.name, ".png"), image.png); !written)
            return std::unexpected(written.error());
        api_.set_icon_full(indicator_, std::string(image.name).c_str(), "Vesko");
        return {};
    }

    // Indicators show no tooltip; the call still succeeds.
    Outcome set_tooltip(std::string_view) override { return {}; }

private:
    const IndicatorApi& api_;
    GObject* indicator_;
    std::filesystem::path dir_;
};

struct MenuTarget {
    fw::App* app;
    std::string id;
};

void on_menu_activate(GtkMenuItem*, gpointer data) {
    const auto* target = static_cast<const MenuTarget*>(data);
    on_tray_menu(*target->app, target->id);
}

GtkMenu* make_gtk_menu(fw::App& app, const TrayMenu& menu) {
    GtkWidget* gtk_menu = gtk_menu_new();
    for (const TrayMenuItem& item : menu.items) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(on_menu_activate), new MenuTarget{&app, item.id},
            [](gpointer data, GClosure*) { delete static_cast<MenuTarget*>(data); }, GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), widget);
    }
    gtk_widget_show_all(gtk_menu);
    return GTK_MENU(gtk_menu);
}

// ---- waiting for the main thread ----

// The outcome of one change run on the main thread. Should the main loop drop the change
// without running it, the waiting caller still gets an answer.
struct Pending {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::optional<Outcome> outcome;

    void finish(Outcome value) {
        std::lock_guard lock(mutex);
        if (outcome) return;
        outcome = std::move(value);
        done_cv.notify_all();
    }
    Outcome wait() {
        std::unique_lock lock(mutex);
        done_cv.wait(lock, [&] { return outcome.has_value(); });
        return *outcome;
    }
};

struct DropGuard {
    explicit DropGuard(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
    DropGuard(const DropGuard&) = delete;
    DropGuard& operator=(const DropGuard&) = delete;
    ~DropGuard() { pending->finish(std::unexpected(std::string("the main loop has ended"))); }
    std::shared_ptr<Pending> pending;
};

}  // namespace

TrayMenu shell_tray_menu() {
    return {{{"open", "Open Vesko", true}, {"quit", "Quit Vesko", true}}};
}

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::unexpected(str_cat("the picture cannot be decoded: ", std::string_view(image.message)));
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        std::string reason(image.message);
        png_image_free(&image);
        return std::unexpected(str_cat("the picture cannot be decoded: ", reason));
    }
    return out;
}

std::string_view tray_picture_name(TrayPicture picture) {
    switch (picture) {
        case TrayPicture::Working: return "vesko-tray-working";
        case TrayPicture::NeedsYou: return "vesko-tray-needs-you";
        case TrayPicture::Idle: break;
    }
    return "vesko-tray-idle";
}

std::span<const std::uint8_t> tray_picture_png(TrayPicture picture) {
    switch (picture) {
        case TrayPicture::Working: return TRAY_ICON_WORKING;
        case TrayPicture::NeedsYou: return TRAY_ICON_NEEDS_YOU;
        case TrayPicture::Idle: break;
    }
    return TRAY_ICON_IDLE;
}

std::expected<TrayImage, std::string> load_tray_image(TrayPicture picture) {
    auto pixels = decode_png(tray_picture_png(picture));
    if (!pixels) return std::unexpected(pixels.error());
    return TrayImage{tray_picture_name(picture), tray_picture_png(picture), std::move(*pixels)};
}

TrayLook tray_look(std::string_view status) {
    if (status == "working") return {TrayPicture::Working, "Vesko · bots are working"};
    if (status == "needs-you") return {TrayPicture::NeedsYou, "Vesko · a bot needs you"};
    return {TrayPicture::Idle, "Vesko"};
}

void TrayList::add(std::shared_ptr<TrayIcon> icon) {
    std::lock_guard lock(mutex_);
    icons_.push_back(std::move(icon));
}

std::shared_ptr<TrayIcon> TrayList::find(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& icon : icons_)
        if (icon->id() == id) return icon;
    return nullptr;
}

TrayList& tray_list(fw::App& app) { return *app.state<TrayList>(); }

std::expected<void, std::string> build_tray(fw::App& app, const TrayMenu& menu, std::ostream& warnings) {
    auto idle = load_tray_image(TrayPicture::Idle);
    if (!idle) return std::unexpected(idle.error());
    auto api = indicator_api();
    if (!api) return std::unexpected(api.error());
    // The indicator shows pictures from files. Without a place to write them the program runs
    // on without a tray (the window and its menu do everything the tray does), and says so.
    auto dir = tray_image_dir();
    std::expected<void, std::string> written =
        dir ? write_if_changed(*dir / str_cat(idle->name, ".png"), idle->png) : std::unexpected(dir.error());
    if (!written) {
        warnings << executable_stem() << ": could not show the tray icon: the tray picture cannot be written: "
                 << written.error() << '\n'
                 << std::flush;
        return {};
    }

    const std::string icon_name(idle->name);
    GObject* indicator = (*api)->new_with_path(std::string(TRAY_ID).c_str(), icon_name.c_str(),
                                               IndicatorApi::CATEGORY_APPLICATION_STATUS, dir->c_str());
    if (!indicator) return std::unexpected(std::string("the tray icon cannot be created"));
    (*api)->set_menu(indicator, make_gtk_menu(app, menu));
    (*api)->set_status(indicator, IndicatorApi::STATUS_ACTIVE);
    auto icon = std::make_shared<IndicatorIcon>(**api, indicator, *dir);
    if (auto tooltip = icon->set_tooltip("Vesko"); !tooltip) return tooltip;
    tray_list(app).add(std::move(icon));
    return {};
}

void on_tray_menu(fw::App& app, std::string_view item_id) {
    if (item_id == "open") {
        show_main_window(app);
    } else if (item_id == "quit") {
        app.exit(0);
    }
}

void on_tray_click(fw::App& app, const TrayEvent& event) {
    if (event.kind == TrayEventKind::Click && event.button == MouseButton::Left && event.state == ButtonState::Up)
        show_main_window(app);
}

std::expected<void, std::string> set_tray_status(fw::App& app, std::string_view status) {
    TrayList& list = tray_list(app);
    std::shared_ptr<TrayIcon> icon = list.find(TRAY_ID);
    if (!icon) return {};
    const TrayLook look = tray_look(status);
    auto image = load_tray_image(look.picture);
    if (!image) return std::unexpected(image.error());

    auto pending = std::make_shared<Pending>();
    {
        // Numbered and handed to the main thread under one lock, so that the main thread
        // receives the changes in the order they arrived here.
        std::lock_guard order(list.order_mutex_);
        const std::uint64_t number = ++list.received_;
        auto guard = std::make_shared<DropGuard>(pending);
        app.run_on_main([&list, icon, number, look, image = std::move(*image), guard] {
            // A newer status is already showing: this one is out of date.
            if (number < list.shown_) return guard->pending->finish({});
            list.shown_ = number;
            if (auto set = icon->set_image(image); !set) return guard->pending->finish(set);
            guard->pending->finish(icon->set_tooltip(look.tooltip));
        });
    }
    return pending->wait();
}

}  // namespace vesko
