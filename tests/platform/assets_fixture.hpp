/*
 * Supplies the asset tests with a fixed set of source files held in memory and the table generated
 * from them. The files are made anew on each call, while the table is built on first use and then
 * shared as a constant by all tests in the process. Expected bytes can therefore come from the
 * source list and actual bytes from the table. A test that wants to alter entries has to work on
 * its own copy.
 */
#pragma once
// A small interface folder for the asset tests, and a table built from it
// with the real generator.

#include <string>
#include <vector>

#include "apps/desktop/src/assets/asset_bundle.hpp"

namespace assets_fixture {

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline const std::string kIndex = "<!doctype html>\n<html><head><title>t</title></head><body>entry</body></html>\n";
// The length is given because the text holds zero bytes, at which a plain literal would end: 8
// signature bytes, 4 length bytes and "IHDR" make 16.
inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "pixels";
inline const std::string kIco = std::string("\0\0\1\0\1\0", 6) + "icon";

// Larger than several 4,096-byte pieces in both directions, and not too
// compressible.
inline std::string big_script() {
    // The first byte, "/", is relied on by the provider test that reads it back.
    std::string s = "// big\n";
    std::uint32_t x = 12345;
    while (s.size() < 300000) {
        // The seed is fixed and the arithmetic wraps modulo 2^32, so each call yields the same
        // text and a fresh copy can be compared with the stored one.
        x = x * 1103515245u + 12345u;
        s += "export const v" + std::to_string(s.size()) + " = " + std::to_string(x >> 8) + ";\n";
    }
    return s;
}

inline std::vector<app::assets::SourceFile> files() {
    // Three entries are refused by check_table on purpose: "/bad.html", "/assets/image.txt" and
    // "/assets/odd.xyz". The round-trip test counts exactly three report lines, so another refused
    // file here changes that count.
    return {
        {"/index.html", bytes(kIndex)},
        {"/about.html", bytes("<!DOCTYPE html><p>about</p>")},
        {"/docs/index.html", bytes("<html><body>docs</body></html>")},
        {"/bad.html", bytes("<html>\xff\xfe</html>")},
        {"/assets/x.js", bytes("export const x = 1;\n")},
        {"/assets/x-js.js", bytes("export const dash = 1;\n")},
        {"/assets/100%.js", bytes("export const percent = 1;\n")},
        {"/assets/raw.js", bytes("const s = '\xff';\n")},
        {"/assets/big.js", bytes(big_script())},
        {"/assets/style.css", bytes("body { color: red; }\n")},
        {"/assets/logo.png", bytes(kPng)},
        {"/assets/favicon.ico", bytes(kIco)},
        {"/assets/pic.svg", bytes("<!-- drawn --><svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
        {"/assets/data.json", bytes("{\"a\":1}")},
        {"/assets/notes.txt", bytes("plain words")},
        {"/assets/image.txt", bytes(kPng)},
        {"/assets/odd.xyz", bytes("plain words")},
        {"/assets/nested/deep/inner.mjs", bytes("export default 2;\n")},
    };
}

inline const app::assets::BuiltTable& table() {
    // Initialisation runs once even if several threads arrive together. If the generator fails,
    // the throw leaves the static unset, so the next caller tries again and fails with the same
    // message.
    static const app::assets::BuiltTable built = [] {
        auto t = app::assets::build_table(files(), 5);
        if (!t) throw std::runtime_error(t.message());
        return std::move(t.value());
    }();
    return built;
}

inline std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

}  // namespace assets_fixture
