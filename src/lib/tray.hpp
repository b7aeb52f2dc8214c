// The tray icon: its menu, its three pictures and tooltips, and the status the page sets.
// On Linux the icon is an application indicator, loaded at run time.
#pragma once

#include <cstdint>
#include <expected>
#include <iostream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesko::fw {
class App;
}

namespace vesko {

// The id of the program's only tray icon.
inline constexpr std::string_view TRAY_ID = "vesko-tray";

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct TrayMenu {
    std::vector<TrayMenuItem> items;  // top to bottom
};

// The shell's tray menu: "Open Vesko" (`open`) above "Quit Vesko" (`quit`).
TrayMenu shell_tray_menu();

// Decoded 8-bit RGBA pixels, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes a PNG file of any colour type into RGBA. The error names what is wrong.
std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png);

enum class TrayPicture { Idle, Working, NeedsYou };

// One picture as the tray needs it: a file name without extension, the PNG bytes and the
// decoded pixels.
struct TrayImage {
    std::string_view name;
    std::span<const std::uint8_t> png;
    RgbaImage pixels;
};

std::string_view tray_picture_name(TrayPicture picture);
std::span<const std::uint8_t> tray_picture_png(TrayPicture picture);
// Decodes the picture afresh.
std::expected<TrayImage, std::string> load_tray_image(TrayPicture picture);

// What a status shows. Exact, case-sensitive: "working", "needs-you"; anything else is idle.
struct TrayLook {
    TrayPicture picture;
    std::string_view tooltip;
};
TrayLook tray_look(std::string_view status);

// A tray icon, whatever desktop facility shows it. Used on the main thread only.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    [[nodiscard]] virtual std::string_view id() const = 0;
    virtual std::expected<void, std::string> set_image(const TrayImage& image) = 0;
    virtual std::expected<void, std::string> set_tooltip(std::string_view tooltip) = 0;
};

// The application's tray icons, by id. Also keeps the order of status changes: each change
// takes a number when it arrives, and a change that reaches the main thread after a newer one
// has been shown is dropped, so the icon always ends on the status the page sent last.
class TrayList {
public:
    void add(std::shared_ptr<TrayIcon> icon);
    [[nodiscard]] std::shared_ptr<TrayIcon> find(std::string_view id) const;

private:
    friend std::expected<void, std::string> set_tray_status(fw::App& app, std::string_view status);
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<TrayIcon>> icons_;
    std::mutex order_mutex_;
    std::uint64_t received_ = 0;  // under order_mutex_
    std::uint64_t shown_ = 0;     // main thread only
};

// The tray list of one application: start-up registers it as managed state.
TrayList& tray_list(fw::App& app);

// Creates the tray icon TRAY_ID with the idle picture, the tooltip "Vesko" and `menu`, and adds
// it to the application's tray list. Main thread. The error is the start's failure. When the
// pictures cannot be written, there is no tray: one line "{stem}: could not show the tray icon:
// {reason}" goes to `warnings` and the start goes on.
std::expected<void, std::string> build_tray(fw::App& app, const TrayMenu& menu, std::ostream& warnings = std::cerr);

// A menu item was chosen: `open` brings the window forward, `quit` ends the program with 0.
void on_tray_menu(fw::App& app, std::string_view item_id);

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

// A release of the left button on the icon brings the window forward; nothing else does.
void on_tray_click(fw::App& app, const TrayEvent& event);

// The page's command: shows the status's picture and tooltip on the tray icon, waiting until
// the main thread has done it. Success without effect when there is no tray icon yet.
std::expected<void, std::string> set_tray_status(fw::App& app, std::string_view status);

}  // namespace vesko
