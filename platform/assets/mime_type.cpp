// The MIME type of a served file: a small fixed content sniffer, then the
// extension table. libmagic is no substitute: it calls many scripts
// "application/octet-stream", and WebKit refuses to run a module script
// served with any type but a JavaScript one.

#include <array>
#include <cctype>

#include "platform/assets/asset_table.hpp"

namespace platform {

namespace {

// Only the file's bytes are lowered, so the prefix must be given in lower case. at must not exceed
// the size, or the unsigned subtraction would wrap and let the loop read past the end.
bool starts_with_ci(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view prefix) {
    if (bytes.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(bytes[at + i]) != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

bool is_html_start(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    // EF BB BF is the UTF-8 byte order mark; it is skipped once, before any white space.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' ||
                                 bytes[at] == '\r' || bytes[at] == '\f'))
        ++at;
    // A comment opener needs no terminator after it, unlike the tags below.
    if (starts_with_ci(bytes, at, "<!--")) return true;
    // A tag name must end there: "<header" is not "<head".
    for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
        if (!starts_with_ci(bytes, at, tag)) continue;
        const std::size_t after = at + tag.size();
        // The byte after the tag must exist: content that is just "<html" does not count as HTML,
        // while "<HTML>" does.
        if (after < bytes.size() && (bytes[after] == ' ' || bytes[after] == '>' ||
                                     bytes[after] == '\t' || bytes[after] == '\n' ||
                                     bytes[after] == '\r' || bytes[after] == '\f'))
            return true;
    }
    return false;
}

// Fixed signatures are tested before the looser HTML check, and an empty result means the content
// gave no answer.
std::string_view sniff(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> kPng{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= kPng.size() && std::equal(kPng.begin(), kPng.end(), bytes.begin()))
        return "image/png";
    // An ICO file opens with a zero 16-bit word and the type 1, both little-endian, hence 00 00 01
    // 00.
    if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0)
        return "image/vnd.microsoft.icon";
    if (is_html_start(bytes)) return "text/html";
    return {};
}

struct ExtensionType {
    std::string_view extension;
    std::string_view mime;
};

constexpr ExtensionType kExtensionTypes[] = {
    {"css", "text/css"},       {"less", "text/css"},
    {"sass", "text/css"},      {"styl", "text/css"},
    {"csv", "text/csv"},       {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"}, {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},      {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},  {"txt", "text/plain"},
};

// The comparison is case-sensitive and runs over the whole path, so "a.JS" is unknown. A dot in a
// folder name counts too: "v1.2/readme" yields "2/readme", which also ends as "text/html".
std::string_view type_by_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    for (const ExtensionType& t : kExtensionTypes) {
        if (t.extension == ext) return t.mime;
    }
    return "text/html";  // anything unknown is taken for a page
}

}  // namespace

std::string mime_type_for(std::string_view path, std::span<const std::uint8_t> content) {
    // SVG files may open with "<!--", which the sniffer would report as HTML, so their extension
    // decides alone. For other paths recognised content beats the extension: PNG bytes under
    // "x.js" give "image/png".
    if (!path.ends_with(".svg")) {
        const std::string_view sniffed = sniff(content);
        if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
    }
    return std::string(type_by_extension(path));
}

}  // namespace platform
