// embed_assets <interface folder> <out.cpp> <out.bin>
// Build step: turns the interface folder into the embedded asset table and
// refuses to produce one that would serve any file wrongly.

#include <cstdio>
#include <fstream>
#include <string>

#include "apps/desktop/src/assets/asset_bundle.hpp"

namespace {

// Always rewrites, so the outputs end up newer than the inputs and the build
// step does not run again until the interface changes.
bool write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out.flush());
}

int fail(const std::string& message) {
    std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: embed_assets <interface folder> <out.cpp> <out.bin>");
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    if (!std::filesystem::exists(folder / "index.html", ec))
        return fail("\"" + folder.string() + "\" has no built interface: run `npm run build` in ui/ first");

    auto files = app::assets::collect_files(folder);
    if (!files) return fail(files.message());
    const std::size_t count = files->size();
    auto built = app::assets::build_table(std::move(files.value()));
    if (!built) return fail(built.message());
    if (auto checked = app::assets::check_table(*built); !checked) return fail(checked.message());

    const std::string bin_path = std::filesystem::absolute(argv[3]).string();
    auto source = app::assets::table_source(*built, bin_path);
    if (!source) return fail(source.message());
    const std::vector<std::uint8_t> blob = app::assets::table_blob(*built);
    if (!write_file(bin_path, std::string(blob.begin(), blob.end())))
        return fail("write \"" + bin_path + "\": failed");
    if (!write_file(argv[2], *source)) return fail(std::string("write \"") + argv[2] + "\": failed");

    std::size_t original = 0;
    for (const auto& e : built->entries) original += e.original.size();
    std::printf("embed_assets: %zu files, %zu script hashes, %zu pairs, %zu bytes compressed from %zu\n", count,
                built->script_hashes.size(), built->displacements.size(), blob.size(), original);
    return 0;
}
