/*
 * Reads the desktop clipboard's picture for the page in a chain of asynchronous GTK steps: the
 * plug-in asks on the main thread which formats are offered, on_targets asks for the image if
 * there is one, and on_image has pack_rgba turn the pixels into tight RGBA. One heap-allocated
 * Request carries the responder along this chain. Each callback takes ownership of it and either
 * answers and frees it or hands it to the next request.
 */
#include "framework/plugins/clipboard.hpp"

#include <gtk/gtk.h>

#include "framework/text.hpp"

namespace vesko::fw {

std::expected<Image, std::string> pack_rgba(const PixelLayout& layout, std::span<const std::uint8_t> pixels) {
    if (layout.channels != 3 && layout.channels != 4)
        return std::unexpected(fill("the clipboard image has {} channels", layout.channels));
    Image image;
    image.width = layout.width;
    image.height = layout.height;
    // An empty image succeeds with no pixels. It must leave here, because `height - 1` below would
    // wrap around for a height of 0.
    if (layout.width == 0 || layout.height == 0) return image;
    std::size_t row_bytes = std::size_t(layout.width) * std::size_t(layout.channels);
    if (layout.rowstride < row_bytes) return std::unexpected("the clipboard image is malformed");
    // The last row counts without padding, as GdkPixbuf may leave it out: 2 × 3 RGB pixels with a
    // rowstride of 8 need 8 * 2 + 6 = 22 bytes, not 24.
    std::size_t needed = layout.rowstride * (layout.height - 1) + row_bytes;
    if (pixels.size() < needed) return std::unexpected("the clipboard image is malformed");
    image.rgba.resize(std::size_t(layout.width) * layout.height * 4);
    std::uint8_t* out = image.rgba.data();
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        const std::uint8_t* row = pixels.data() + y * layout.rowstride;
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            const std::uint8_t* pixel = row + std::size_t(x) * layout.channels;
            *out++ = pixel[0];
            *out++ = pixel[1];
            *out++ = pixel[2];
            *out++ = layout.channels == 4 ? pixel[3] : 0xff;
        }
    }
    return image;
}

namespace {

struct Request {
    std::shared_ptr<Responder> responder;
};

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    if (pixbuf == nullptr) return request->responder->reject("the clipboard image could not be read");
    // pack_rgba reads one byte per sample, so wider samples must be refused before it runs.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return request->responder->reject("the clipboard image has an unsupported sample size");
    PixelLayout layout{static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                       static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)),
                       static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf)), gdk_pixbuf_get_n_channels(pixbuf)};
    const guint8* bytes = gdk_pixbuf_read_pixels(pixbuf);
    auto image = pack_rgba(layout, {bytes, gdk_pixbuf_get_byte_length(pixbuf)});
    if (!image) return request->responder->reject(image.error());
    request->responder->resolve_with_bytes({{"width", image->width}, {"height", image->height}}, "rgba",
                                           std::move(image->rgba));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    if (atoms == nullptr || count <= 0) return request->responder->reject("the clipboard is empty");
    // FALSE asks for formats that can be read into a pixbuf, without requiring that they can be
    // written too.
    if (gtk_targets_include_image(atoms, count, FALSE) == FALSE)
        return request->responder->reject("the clipboard holds no image");
    // release() passes ownership to on_image; keeping it here would free the Request before that
    // callback uses it.
    gtk_clipboard_request_image(clipboard, on_image, request.release());
}

class ClipboardPlugin final : public Plugin {
public:
    std::string_view name() const override { return "clipboard-manager"; }

    bool handle(App& app, Invocation& call) override {
        if (call.command != "read_image") return false;
        // The toolkit's clipboard lives on the main thread; the answer comes asynchronously.
        app.run_on_main([responder = call.responder] {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_request_targets(clipboard, on_targets, new Request{responder});
        });
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> clipboard_plugin() { return std::make_unique<ClipboardPlugin>(); }

}  // namespace vesko::fw
