// The icon decoder on small hand-made files whose pixels are known.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include "apps/desktop/src/config/ico_image.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Icon and bitmap fields are little-endian: 0x0102 is stored as 02 01. PNG fields are big-endian
// and use put32be.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
void put32be(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xff);
}

// An icon file holding `first` and then a decoy second image.
Bytes ico_with(const Bytes& first) {
    // The filler is no valid image, so a decoder that picked the second entry could not produce
    // the wanted pixels.
    const Bytes decoy(64, 0xEE);
    Bytes f;
    // The file header: reserved 0, type 1 for an icon, then the number of images.
    put16(f, 0);
    put16(f, 1);
    put16(f, 2);
    // Image data starts after the 6-byte header and two 16-byte entries, at 38. The decoy follows
    // at 38 plus the size of `first`.
    std::uint32_t offset = 6 + 2 * 16;
    for (const Bytes* img : {&first, &decoy}) {
        f.insert(f.end(), {2, 2, 0, 0});
        put16(f, 1);
        put16(f, 32);
        put32(f, static_cast<std::uint32_t>(img->size()));
        put32(f, offset);
        offset += static_cast<std::uint32_t>(img->size());
    }
    f.insert(f.end(), first.begin(), first.end());
    f.insert(f.end(), decoy.begin(), decoy.end());
    return f;
}

// A 40-byte bitmap header. Inside an icon the height counts the colour rows and the AND mask rows
// together, so a 2-pixel side is stored as 4. The six zero fields complete the size: 12 + 4 + 24 =
// 40.
Bytes bmp_header(std::uint32_t side, std::uint32_t bpp) {
    Bytes b;
    put32(b, 40);
    put32(b, side);
    put32(b, side * 2);
    put16(b, 1);
    put16(b, bpp);
    for (int i = 0; i < 6; ++i) put32(b, 0);
    return b;
}

// 2 x 2 image, top row: red, green; bottom row: blue, white (semi-transparent).
const Bytes kWantRgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

TEST(IcoImage, Bmp32BottomUpBgra) {
    Bytes img = bmp_header(2, 32);
    // Stored bottom row first, BGRA.
    img.insert(img.end(), {255, 0, 0, 255, 255, 255, 255, 128, 0, 0, 255, 255, 0, 255, 0, 255});
    img.insert(img.end(), 8, 0);  // AND mask: 2 rows of 4 bytes
    auto d = app::config::decode_first_ico_image(ico_with(img));
    ASSERT_TRUE(d.is_ok()) << d.message();
    EXPECT_EQ(d->width, 2u);
    EXPECT_EQ(d->height, 2u);
    EXPECT_EQ(d->rgba, kWantRgba);
}

// With no alpha channel in the pixels, transparency can come only from the mask.
TEST(IcoImage, Bmp24UsesTheAndMask) {
    Bytes img = bmp_header(2, 24);
    // Rows padded to 4 bytes: 6 bytes of pixels + 2 of padding.
    img.insert(img.end(), {255, 0, 0, 255, 255, 255, 0, 0});  // bottom: blue, white
    img.insert(img.end(), {0, 0, 255, 0, 255, 0, 0, 0});      // top: red, green
    // The leftmost pixel is the highest mask bit, so 0x40 marks the second pixel of the row. Rows
    // run bottom-up, which makes it the bottom right one, whose alpha is byte 15 of the result.
    img.insert(img.end(), {0x40, 0, 0, 0});                   // bottom row: the white pixel transparent
    img.insert(img.end(), {0x00, 0, 0, 0});
    auto d = app::config::decode_first_ico_image(ico_with(img));
    ASSERT_TRUE(d.is_ok()) << d.message();
    Bytes want = kWantRgba;
    want[3] = want[7] = want[11] = 255;
    want[15] = 0;
    EXPECT_EQ(d->rgba, want);
}

// The length counts the data alone, while the checksum also covers the four type bytes, so even
// the empty IEND chunk has one.
Bytes png_chunk(const char* type, const Bytes& data) {
    Bytes c;
    put32be(c, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    c.insert(c.end(), body.begin(), body.end());
    put32be(c, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return c;
}

// Each row is a filter byte and 8 pixel bytes. In row 0 the second pixel adds the first: 1 + 255
// wraps to 0 and 255 + 0 gives 255, so it is green. In row 1 the last alpha adds the one above:
// 129 + 255 wraps to 128. `depth` changes only the header, not the pixel data.
Bytes png_rgba_2x2(std::uint8_t depth) {
    // Row 0 with the "Sub" filter, row 1 with the "Up" filter.
    // Differences are modulo 256: 0 - 255 = 1, 128 - 255 = 129.
    Bytes raw = {1, 255, 0, 0, 255, 1, 255, 0, 0,
                 2, 1, 0, 255, 0, 255, 0, 255, 129};
    Bytes packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf n = static_cast<uLongf>(packed.size());
    compress(packed.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(n);
    Bytes ihdr;
    put32be(ihdr, 2);
    put32be(ihdr, 2);
    ihdr.insert(ihdr.end(), {depth, 6, 0, 0, 0});
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Bytes& c : {png_chunk("IHDR", ihdr), png_chunk("IDAT", packed), png_chunk("IEND", {})})
        png.insert(png.end(), c.begin(), c.end());
    return png;
}

TEST(IcoImage, EmbeddedPngWithFilters) {
    auto d = app::config::decode_first_ico_image(ico_with(png_rgba_2x2(8)));
    ASSERT_TRUE(d.is_ok()) << d.message();
    EXPECT_EQ(d->rgba, kWantRgba);
}

TEST(IcoImage, RefusesBrokenFiles) {
    Bytes short_bmp = bmp_header(2, 32);
    // A 2 x 2 image at 32 bits needs 16 bytes of pixels, and only 10 follow the header.
    short_bmp.resize(short_bmp.size() + 10);
    Bytes pointing_past_end = ico_with(bmp_header(2, 32));
    // Byte 18 is the low byte of the first entry's data offset. It turns 38 into 240, beyond the
    // file's 38 + 40 + 64 = 142 bytes.
    pointing_past_end[6 + 12] = 0xF0;
    Bytes not_icon = ico_with(bmp_header(2, 32));
    not_icon[2] = 2;  // a cursor file
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"empty", {}},
        {"header only", Bytes(10, 0)},
        {"cursor, not icon", not_icon},
        {"image past the end", pointing_past_end},
        {"pixels cut short", ico_with(short_bmp)},
        {"8-bit palette", ico_with(bmp_header(2, 8))},
        {"16-bit PNG", ico_with(png_rgba_2x2(16))},
    };
    for (const Case& c : cases) EXPECT_FALSE(app::config::decode_first_ico_image(c.file).is_ok()) << c.name;
}

}  // namespace
