// Build-time tool: draws the launcher icon and the tray pictures and writes them, PNG-encoded,
// as a C++ source defining the spans of tray_images.hpp.
//
//   vesko_desktop_art OUTPUT.cpp
//
// Shapes are tested at 4 x 4 points inside each pixel, so edges come out smooth. The output
// depends on nothing but this file, so every build embeds the same bytes.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // straight colour, 0..1
};

// Splits 0xRRGGBB into channels and makes the colour opaque: 0xf5f2ec gives r = 245/255, about
// 0.96.
constexpr Rgba hex(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

// Alpha 0 adds nothing to the sums in render, and tray_scene also takes it to mean that there is
// no dot.
constexpr Rgba CLEAR{};
constexpr Rgba FACE = hex(0xf5f2ec);       // the page's text colour in the dark theme
constexpr Rgba FACE_FOLD = hex(0xd6cfc2);  // the curled corner, a shade darker
constexpr Rgba INK = hex(0x1f1d1a);        // eyes, smile and the launcher's tile
constexpr Rgba WORKING = hex(0x3dd68c);
constexpr Rgba NEEDS_YOU = hex(0xffb224);

// Measures how far the point lies beyond an inner square of half side `half - radius`, which needs
// radius <= half. For the tray face (centre 31, 34, half 25, radius 12), (56, 34) gives dx = 12,
// dy = 0 and is inside; the corner (56, 59) gives 12 and 12, and 288 > 144 puts it outside.
bool in_rounded_rect(double x, double y, double cx, double cy, double half, double radius) {
    const double dx = std::max(std::abs(x - cx) - (half - radius), 0.0);
    const double dy = std::max(std::abs(y - cy) - (half - radius), 0.0);
    return dx * dx + dy * dy <= radius * radius;
}

bool in_circle(double x, double y, double cx, double cy, double radius) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// A thick line with round ends from (x1, y1) to (x2, y2).
bool in_capsule(double x, double y, double x1, double y1, double x2, double y2, double radius) {
    const double vx = x2 - x1, vy = y2 - y1;
    // t is the place of the nearest point on the line, and clamping it makes the ends round. The
    // two ends must differ, or this divides zero by zero. For the eye from (22, 29) to (22, 38),
    // the point (22, 41) has t = 108/81, clamped to 1, so it is measured from (22, 38).
    const double t = std::clamp(((x - x1) * vx + (y - y1) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return in_circle(x, y, x1 + t * vx, y1 + t * vy, radius);
}

using Scene = std::function<Rgba(double x, double y)>;

// Averages 16 samples per pixel, weighting each colour by its alpha so that clear samples do not
// darken an edge. With 8 samples of one opaque colour and 8 clear ones, the pixel keeps that
// colour and gets alpha 0.5, stored as 128. Rows run top to bottom, four bytes per pixel.
std::vector<std::uint8_t> render(int size, const Scene& scene) {
    constexpr int grid = 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
            for (int sy = 0; sy < grid; ++sy) {
                for (int sx = 0; sx < grid; ++sx) {
                    // Samples sit at the middle of their grid cells: 0.125, 0.375, 0.625 and 0.875
                    // into the pixel.
                    const Rgba c = scene(px + (sx + 0.5) / grid, py + (sy + 0.5) / grid);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            const auto to_byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            std::uint8_t* out = &pixels[(static_cast<std::size_t>(py) * size + px) * 4];
            // A fully clear pixel would divide by zero here; it keeps the zeros the vector started
            // with.
            if (a > 0) {
                out[0] = to_byte(r / a);
                out[1] = to_byte(g / a);
                out[2] = to_byte(b / a);
            }
            out[3] = to_byte(a / (grid * grid));
        }
    }
    return pixels;
}

// The tray face; `dot` has alpha 0 for none.
Rgba tray_scene(double x, double y, Rgba dot) {
    constexpr double dot_x = 51, dot_y = 13, dot_radius = 9, gap = 3;
    // Order matters: the larger circle also covers the dot, so it may only be tested once the dot
    // itself has been ruled out. What remains is a clear ring, 9 to 12 units from the dot's
    // centre, cut out of the face.
    if (dot.a > 0) {
        if (in_circle(x, y, dot_x, dot_y, dot_radius)) return dot;
        if (in_circle(x, y, dot_x, dot_y, dot_radius + gap)) return CLEAR;  // keeps the dot apart
    }
    if (!in_rounded_rect(x, y, 31, 34, 25, 12)) return CLEAR;
    if (in_capsule(x, y, 22, 29, 22, 38, 3.5) || in_capsule(x, y, 40, 29, 40, 38, 3.5)) return INK;
    return FACE;
}

// Shapes are tested front to back and the first hit wins: strokes, note, then the tile behind
// them.
Rgba launcher_scene(double x, double y) {
    constexpr double cx = 122, cy = 138, half = 66, fold = 44;
    // Two short strokes at the note's top right.
    if (in_capsule(x, y, 196, 58, 210, 42, 5) || in_capsule(x, y, 206, 80, 226, 72, 5)) return FACE;
    if (in_rounded_rect(x, y, cx, cy, half, 22)) {
        // Here corner = 122 + 138 + 132 - 44 = 348, a line from (188, 160) to (144, 204). Points
        // of the note beyond it return nothing in this block and fall through to the tile, so the
        // corner looks cut off.
        const double corner = cx + cy + 2 * half - fold;  // the line x + y = corner cuts the curl
        if (x + y <= corner) {
            // The square from (144, 160), limited by the cut line, leaves the triangle of the
            // folded corner.
            if (x >= cx + half - fold && y >= cy + half - fold) return FACE_FOLD;
            if (in_capsule(x, y, cx - 24, cy - 24, cx - 24, cy - 6, 8.5) ||
                in_capsule(x, y, cx + 18, cy - 24, cx + 18, cy - 6, 8.5))
                return INK;
            // The smile: a band along the lower part of a circle.
            const double sx = x - (cx - 3), sy = y - (cy + 4);
            const double d = std::sqrt(sx * sx + sy * sy);
            // Keeps the ring between radius 23.5 and 32.5 around (119, 142), only more than 12
            // below its centre and at most 24 to either side. The smile thus ends at x = 143, just
            // short of the fold at 144.
            if (sy > 12 && std::abs(d - 28) <= 4.5 && std::abs(sx) <= 24) return INK;
            return FACE;
        }
    }
    if (in_rounded_rect(x, y, 128, 128, 120, 56)) return INK;
    return CLEAR;
}

// Expects size * size * 4 bytes of RGBA, as render returns them.
std::vector<std::uint8_t> encode_png(int size, const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this setjmp, so a failure in a later call also ends
    // the program with 1. The null checks come first because png_jmpbuf needs a valid struct.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "vesko_desktop_art: PNG encoding failed\n");
        std::exit(1);
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int row = 0; row < size; ++row)
        png_write_row(png, pixels.data() + static_cast<std::size_t>(row) * size * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void write_array(std::ofstream& out, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    out << "const std::uint8_t " << name << "[" << bytes.size() << "] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) out << "\n   ";
        // Without the cast the stream would print each byte as a character instead of a number.
        out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vesko_desktop_art OUTPUT.cpp\n");
        return 2;
    }
    struct Picture {
        const char* name;
        int size;
        Scene scene;
    };
    // Scenes use fixed coordinates that match these sizes. Changing a size crops the drawing or
    // adds an empty margin; it does not scale it.
    const Picture pictures[] = {
        {"LAUNCHER_ICON", 256, launcher_scene},
        {"TRAY_ICON_IDLE", 64, [](double x, double y) { return tray_scene(x, y, CLEAR); }},
        {"TRAY_ICON_WORKING", 64, [](double x, double y) { return tray_scene(x, y, WORKING); }},
        {"TRAY_ICON_NEEDS_YOU", 64, [](double x, double y) { return tray_scene(x, y, NEEDS_YOU); }},
    };
    std::ofstream out(argv[1], std::ios::trunc);
    out << "// Made by vesko_desktop_art from src/lib/tray_images.cpp; edit that file instead.\n"
        << "#include \"lib/tray_images.hpp\"\n\nnamespace vesko {\nnamespace {\n\n";
    for (const Picture& picture : pictures) {
        write_array(out, std::string(picture.name) + "_BYTES", encode_png(picture.size, render(picture.size, picture.scene)));
        out << '\n';
    }
    out << "}  // namespace\n\n";
    // The spans are written after the unnamed namespace is closed because other sources, such as
    // the tray code, use them; the byte arrays stay private to the generated file.
    for (const Picture& picture : pictures)
        out << "const std::span<const std::uint8_t> " << picture.name << "{" << picture.name << "_BYTES};\n";
    out << "\n}  // namespace vesko\n";
    // Closing flushes what is still buffered, so the check below also catches a write that fails
    // only at the end.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vesko_desktop_art: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
