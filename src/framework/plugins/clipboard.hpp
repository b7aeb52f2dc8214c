// The clipboard for the page ("plugin:clipboard-manager|…"):
//   read_image   → {width, height, rgba}: `rgba` reaches the page as a Uint8Array of
//                  width × height × 4 bytes, rows top to bottom, not premultiplied
// An empty clipboard answers "the clipboard is empty"; one without an image answers "the
// clipboard holds no image". The other clipboard commands are not offered.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "framework/app.hpp"

namespace vesko::fw {

// The layout of a pixel buffer as the toolkit stores it: 8 bits per sample, `channels` samples
// per pixel (3: RGB, 4: RGBA), rows `rowstride` bytes apart (the last row may be shorter).
struct PixelLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t rowstride = 0;
    int channels = 4;
};

// Tightly packed RGBA (opaque alpha for RGB); an error for a layout the data cannot hold.
[[nodiscard]] std::expected<Image, std::string> pack_rgba(const PixelLayout& layout,
                                                          std::span<const std::uint8_t> pixels);

[[nodiscard]] std::unique_ptr<Plugin> clipboard_plugin();

}  // namespace vesko::fw
