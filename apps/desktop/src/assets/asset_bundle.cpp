#include "apps/desktop/src/assets/asset_bundle.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "apps/desktop/src/assets/perfect_hash_builder.hpp"

namespace app::assets {

namespace fs = std::filesystem;

namespace {

constexpr int kBrotliWindowBits = 22;

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view file_name(std::string_view key) { return key.substr(key.rfind('/') + 1); }

// A request path for `key` as a browser writes it: every byte outside the
// unreserved set and "/" percent-encoded.
std::string percent_encode(std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

core::Result<std::vector<SourceFile>> collect_files(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return core::make_error("read folder \"" + root.string() + "\": not a directory");
    std::vector<SourceFile> files;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (ec) break;
        if (rel.find('\\') != std::string::npos)
            return core::make_error("read file \"" + rel + "\": a name with \"\\\" cannot be served");
        std::ifstream in(it->path(), std::ios::binary);
        std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            return core::make_error("read file \"" + it->path().string() + "\": read failed");
        files.push_back({"/" + rel, std::move(content)});
    }
    if (ec) return core::make_error("read folder \"" + root.string() + "\": " + ec.message());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

core::Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data, int quality) {
    std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(data.size()), 64);
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(quality, kBrotliWindowBits, BROTLI_MODE_GENERIC, data.size(), data.data(),
                               &size, out.data()))
        return core::make_error("compress: Brotli encoder failed");
    out.resize(size);
    return out;
}

std::string sha256_source(std::span<const std::uint8_t> data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    EVP_Digest(data.data(), data.size(), digest, &digest_len, EVP_sha256(), nullptr);
    unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(digest_len));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) + "'";
}

bool is_script_key(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

core::Result<BuiltTable> build_table(std::vector<SourceFile> files, int quality) {
    const auto has_index = std::any_of(files.begin(), files.end(),
                                       [](const SourceFile& f) { return f.key == "/index.html"; });
    if (!has_index) return core::make_error("build asset table: the folder has no index.html");

    std::vector<std::string> keys;
    for (const SourceFile& f : files) keys.push_back(f.key);
    auto layout = build_perfect_hash(keys);
    if (!layout) return layout.error();

    BuiltTable built;
    built.hash_key = layout->hash_key;
    built.displacements = layout->displacements;
    built.page_hash_key = layout->hash_key ^ 0x9e3779b97f4a7c15ULL;  // never used: the map is empty

    std::vector<const SourceFile*> scripts;
    for (const SourceFile& f : files) {
        if (is_script_key(f.key)) scripts.push_back(&f);
    }
    std::stable_sort(scripts.begin(), scripts.end(), [](const SourceFile* a, const SourceFile* b) {
        const std::string la = lower_ascii(file_name(a->key)), lb = lower_ascii(file_name(b->key));
        return la != lb ? la < lb : a->key < b->key;
    });
    for (const SourceFile* f : scripts) built.script_hashes.push_back(sha256_source(f->content));

    for (std::size_t index : layout->key_at_slot) {
        SourceFile& f = files[index];
        auto compressed = brotli_compress(f.content, quality);
        if (!compressed) return core::make_error("compress \"" + f.key + "\": " + compressed.message());
        built.entries.push_back({f.key, std::move(compressed.value()), std::move(f.content)});
    }
    return built;
}

TableView::TableView(const BuiltTable& built) {
    for (const BuiltEntry& e : built.entries) m_entries.push_back({e.key, e.compressed});
    for (const std::string& h : built.script_hashes) m_hashes.push_back({platform::ScriptHash::Kind::Script, h});
    m_table.files = {built.displacements, m_entries, built.hash_key};
    m_table.script_hashes = m_hashes;
    m_table.page_hashes = {{}, {}, built.page_hash_key};
}

std::optional<std::string> expected_mime(std::string_view key) {
    struct Known {
        std::string_view extension, mime;
    };
    static constexpr Known kKnown[] = {
        {".html", "text/html"},       {".js", "text/javascript"},
        {".mjs", "text/javascript"},  {".css", "text/css"},
        {".png", "image/png"},        {".ico", "image/vnd.microsoft.icon"},
        {".svg", "image/svg+xml"},    {".json", "application/json"},
        {".txt", "text/plain"},
    };
    for (const Known& k : kKnown) {
        if (key.ends_with(k.extension)) return std::string(k.mime);
    }
    return std::nullopt;
}

core::Result<void> check_table(const BuiltTable& built) {
    const TableView view(built);
    std::string problems;
    const auto note = [&](const std::string& key, const std::string& what) {
        problems += "\n  \"" + key + "\": " + what;
    };
    for (const BuiltEntry& e : built.entries) {
        const std::optional<std::string> want = expected_mime(e.key);
        auto served = platform::resolve_asset(view.table(), percent_encode(e.key));
        if (!served) {
            note(e.key, served.message());
            continue;
        }
        if (served->bytes != e.original) {
            note(e.key, e.key.ends_with(".html") ? "not valid UTF-8, or another file was served"
                                                 : "another file was served, or the data does not decompress");
        }
        if (!want) {
            note(e.key, "unexpected kind of file: it would be served as \"" + served->mime + "\"");
        } else if (served->mime != *want) {
            note(e.key, "served as \"" + served->mime + "\" instead of \"" + *want + "\"");
        }
    }
    if (!problems.empty()) return core::make_error("check asset table:" + problems);
    return {};
}

std::vector<std::uint8_t> table_blob(const BuiltTable& built) {
    std::vector<std::uint8_t> blob;
    for (const BuiltEntry& e : built.entries) blob.insert(blob.end(), e.compressed.begin(), e.compressed.end());
    return blob;
}

namespace {

std::string cpp_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            // Octal with three digits never runs into a following digit; "?"
            // escaped so no trigraph can form.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hex64(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016llxULL", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

core::Result<std::string> table_source(const BuiltTable& built, const std::string& blob_path) {
    if (blob_path.find_first_of("\"\\\n") != std::string::npos)
        return core::make_error("write table source: the data path \"" + blob_path +
                                "\" holds a character the assembler cannot take");
    const std::size_t blob_size = table_blob(built).size();
    const std::string sym = "tessaron_embedded_asset_data";
    std::string s;
    s += "// Generated by embed_assets from the interface folder. Do not edit.\n";
    s += "#include \"apps/desktop/src/assets/embedded_assets.hpp\"\n\n";
    s += "// The compressed files, in slot order, straight from the data file.\n";
    s += "asm(\".section .rodata." + sym + ",\\\"a\\\",@progbits\\n\"\n";
    s += "    \".balign 16\\n\"\n";
    s += "    \".globl " + sym + "\\n\"\n";
    s += "    \".hidden " + sym + "\\n\"\n";
    s += "    \".type " + sym + ",@object\\n\"\n";
    s += "    \"" + sym + ":\\n\"\n";
    s += "    \".incbin \\\"" + blob_path + "\\\"\\n\"\n";
    s += "    \".size " + sym + ", " + std::to_string(blob_size) + "\\n\"\n";
    s += "    \".previous\\n\");\n\n";
    s += "extern \"C\" const unsigned char " + sym + "[" + std::to_string(blob_size) + "];\n\n";
    s += "namespace {\n\n";
    s += "constexpr platform::Displacement kDisplacements[] = {\n";
    for (const auto& d : built.displacements)
        s += "    {" + std::to_string(d.d1) + "u, " + std::to_string(d.d2) + "u},\n";
    s += "};\n\n";
    s += "constexpr platform::AssetEntry kEntries[] = {\n";
    std::size_t offset = 0;
    for (std::size_t slot = 0; slot < built.entries.size(); ++slot) {
        const BuiltEntry& e = built.entries[slot];
        s += "    {" + cpp_string(e.key) + ", {" + sym + " + " + std::to_string(offset) + ", " +
             std::to_string(e.compressed.size()) + "}},  // slot " + std::to_string(slot) + ", " +
             std::to_string(e.original.size()) + " bytes\n";
        offset += e.compressed.size();
    }
    s += "};\n\n";
    std::string hashes = "{}";
    if (!built.script_hashes.empty()) {
        s += "constexpr platform::ScriptHash kScriptHashes[] = {\n";
        for (const std::string& h : built.script_hashes)
            s += "    {platform::ScriptHash::Kind::Script, " + cpp_string(h) + "},\n";
        s += "};\n\n";
        hashes = "kScriptHashes";
    }
    s += "constexpr platform::AssetTable kTable{\n";
    s += "    {kDisplacements, kEntries, " + hex64(built.hash_key) + "},\n";
    s += "    " + hashes + ",\n";
    s += "    {{}, {}, " + hex64(built.page_hash_key) + "},\n";
    s += "};\n\n";
    s += "}  // namespace\n\n";
    s += "const platform::AssetTable& app::embedded_assets() { return kTable; }\n";
    return s;
}

}  // namespace app::assets
