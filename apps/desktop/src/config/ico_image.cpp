/*
 * Turns the first image of an icon file into top-down RGBA rows. decode_first_ico_image reads the
 * first directory entry, cuts out the image bytes and hands them to decode_png if they start with
 * the PNG signature, otherwise to decode_bmp. Both decoders check sizes before they index, because
 * the small byte readers do no bounds check of their own. Failures come back as errors made by
 * bad(), never as a partial image.
 */
#include "apps/desktop/src/config/ico_image.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace app::config {

namespace {

// Little-endian readers for the icon and BMP fields; the caller must have checked that the bytes
// exist.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}
// PNG stores its numbers big-endian, hence a separate reader.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

core::Error bad(const std::string& why) { return core::make_error("decode icon: " + why); }

// The image starts directly at the info header, without the file header of a standalone BMP. Its
// first field is the header's own length, which is where the pixels are taken to begin.
core::Result<DecodedImage> decode_bmp(std::span<const std::uint8_t> img) {
    if (img.size() < 40 || le32(img, 0) < 40) return bad("image header too short");
    const std::uint32_t header = le32(img, 0);
    const auto width = static_cast<std::int32_t>(le32(img, 4));
    // An icon's BMP height counts the colour rows and the mask rows together: a 16 x 16 image says
    // 32. An odd value therefore cannot be valid.
    const auto double_height = static_cast<std::int32_t>(le32(img, 8));
    const std::uint32_t bpp = le16(img, 14);
    if (le32(img, 16) != 0) return bad("compressed BMP images are not supported");
    if (width <= 0 || width > 256 || double_height <= 0 || double_height % 2 != 0 || double_height / 2 > 256)
        return bad("unexpected image size");
    if (bpp != 32 && bpp != 24) return bad("only 24- and 32-bit BMP images are supported");
    const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(double_height / 2);
    // Rows are padded to whole 32-bit words. At width 17 and 24 bits, 408 bits round up to 13
    // words, so 52 bytes; the 1-bit mask row takes 4.
    const std::size_t stride = ((w * bpp + 31) / 32) * 4;
    const std::size_t mask_stride = ((w + 31) / 32) * 4;
    // Covers every index used below: the colour rows first, then the mask rows.
    if (img.size() < header + stride * h + mask_stride * h) return bad("image data too short");
    const auto pixels = img.subspan(header);
    const auto mask = pixels.subspan(stride * h);

    DecodedImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t src_row = std::size_t{h - 1 - y};  // stored bottom-up
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto* p = &pixels[src_row * stride + x * (bpp / 8)];
            std::uint8_t* q = &out.rgba[(std::size_t{y} * w + x) * 4];
            // BMP stores blue, green, red; the output wants red first.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = bpp == 32 ? p[3] : 255;
            any_alpha = any_alpha || (bpp == 32 && p[3] != 0);
        }
    }
    // Without alpha, the AND mask says which pixels are transparent.
    if (!any_alpha || bpp == 24) {
        // A 32-bit image whose alpha bytes are all zero also lands here; taken literally it would
        // be wholly invisible.
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::size_t src_row = std::size_t{h - 1 - y};
            for (std::uint32_t x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                const bool transparent = (mask[src_row * mask_stride + x / 8] >> (7 - x % 8)) & 1;
                out.rgba[(std::size_t{y} * w + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return out;
}

// PNG's Paeth predictor: picks the neighbour nearest to a + b - c, with ties going to a, then b.
// For a=10, b=20, c=12 the estimate is 18, the distances are 8, 2 and 6, and b wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Walks the chunks up to IEND, gathers the header and compressed data, then inflates and undoes
// the row filters. Chunks of other kinds are skipped, and checksums are stepped over without being
// compared.
core::Result<DecodedImage> decode_png(std::span<const std::uint8_t> img) {
    std::uint32_t w = 0, h = 0, channels = 0;
    std::vector<std::uint8_t> idat;
    // Skips the 8 signature bytes, which the caller has already matched.
    std::size_t at = 8;
    bool ended = false;
    while (!ended) {
        if (img.size() < at + 12) return bad("PNG data too short");
        const std::uint32_t len = be32(img, at);
        // The 12 bytes are length, type and checksum. Comparing with what remains, after the check
        // above, keeps the subtraction from wrapping and avoids adding an untested length.
        if (len > img.size() - at - 12) return bad("PNG chunk runs past the end");
        const auto type = img.subspan(at + 4, 4);
        const auto data = img.subspan(at + 8, len);
        const std::string kind(type.begin(), type.end());
        if (kind == "IHDR") {
            if (len != 13) return bad("bad PNG header");
            w = be32(data, 0);
            h = be32(data, 4);
            const std::uint8_t depth = data[8], colour = data[9], interlace = data[12];
            if (depth != 8 || (colour != 6 && colour != 2) || interlace != 0)
                return bad("only 8-bit RGB or RGBA PNG images without interlacing are supported");
            channels = colour == 6 ? 4 : 3;
            if (w == 0 || h == 0 || w > 1024 || h > 1024) return bad("unexpected image size");
        } else if (kind == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, so they are joined before inflating.
            idat.insert(idat.end(), data.begin(), data.end());
        } else if (kind == "IEND") {
            ended = true;
        }
        at += 12 + len;
    }
    if (channels == 0) return bad("PNG without a header");
    const std::size_t stride = std::size_t{w} * channels;
    // Each row is preceded by one filter byte.
    std::vector<std::uint8_t> raw((stride + 1) * h);
    uLongf raw_len = static_cast<uLongf>(raw.size());
    // raw_len goes in as the capacity and comes back as the bytes written, so both too much and
    // too little data are refused.
    if (uncompress(raw.data(), &raw_len, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
        raw_len != raw.size())
        return bad("PNG image data does not inflate to its size");

    std::vector<std::uint8_t> prev(stride, 0), row(stride);
    DecodedImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel one pixel to the left, b the byte above, c the one above left;
            // outside the image they count as 0.
            const int a = i >= channels ? row[i - channels] : 0, b = prev[i],
                      c = i >= channels ? prev[i - channels] : 0;
            int pred;
            switch (filter) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: pred = paeth(a, b, c); break;
                default: return bad("unknown PNG filter");
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
            row[i] = static_cast<std::uint8_t>(in[i] + pred);
        }
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* q = &out.rgba[(std::size_t{y} * w + x) * 4];
            for (std::uint32_t k = 0; k < 3; ++k) q[k] = row[x * channels + k];
            q[3] = channels == 4 ? row[x * channels + 3] : 255;
        }
        // The finished row becomes the one above. The old buffer needs no clearing, since each
        // byte is rewritten before it is read.
        prev.swap(row);
    }
    return out;
}

}  // namespace

core::Result<DecodedImage> decode_first_ico_image(std::span<const std::uint8_t> file) {
    // The 6-byte file header plus one 16-byte directory entry.
    if (file.size() < 6 + 16) return bad("file too short");
    if (le16(file, 0) != 0 || le16(file, 2) != 1 || le16(file, 4) == 0) return bad("not an icon file");
    const std::uint32_t size = le32(file, 6 + 8);
    const std::uint32_t offset = le32(file, 6 + 12);
    // The offset is tested first so that the subtraction cannot wrap.
    if (offset > file.size() || size > file.size() - offset) return bad("image runs past the end of the file");
    const auto img = file.subspan(offset, size);
    static constexpr std::array<std::uint8_t, 8> kPng{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (img.size() >= 8 && std::equal(kPng.begin(), kPng.end(), img.begin())) return decode_png(img);
    return decode_bmp(img);
}

}  // namespace app::config
