// The shell's own pictures, as PNG files built into the program: the launcher icon written
// next to the desktop entry, and the three tray pictures (idle, working, waiting for the user).
// The bytes are drawn at build time by the tool in tray_images.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace vesko {

// 256 x 256, 8-bit RGBA: a dark rounded tile holding the off-white mascot, a smiling square note
// with a curled corner, and two small strokes at its top right.
extern const std::span<const std::uint8_t> LAUNCHER_ICON;

// 64 x 64, 8-bit RGBA on a transparent background: the mascot's face, alone or with a status dot
// at its top right (green while bots work, amber while one waits for the user).
extern const std::span<const std::uint8_t> TRAY_ICON_IDLE;
extern const std::span<const std::uint8_t> TRAY_ICON_WORKING;
extern const std::span<const std::uint8_t> TRAY_ICON_NEEDS_YOU;

}  // namespace vesko
