#pragma once
// Reads the first image of a Windows icon file as RGBA. Build-time tooling
// (the window icon is decoded when the program is built) and tests use it.

#include <cstdint>
#include <span>
#include <vector>

#include "core/common/result.hpp"

namespace app::config {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel
};

// Decodes the first image of an .ico file. Handles the two forms icon files
// use: a BMP image (32-bit with alpha, or 24-bit with the AND mask as
// transparency) and an embedded PNG (8-bit RGB or RGBA, not interlaced).
// Anything else, or a short or inconsistent file, is an error.
core::Result<DecodedImage> decode_first_ico_image(std::span<const std::uint8_t> file);

}  // namespace app::config
