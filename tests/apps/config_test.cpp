// The compiled configuration: the values the program sets, the defaults it
// relies on, the version parse, and the window icon decoded at build time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "apps/desktop/src/config/build_app_context.hpp"
#include "apps/desktop/src/config/ico_image.hpp"
#include "apps/desktop/src/permissions/permissions.hpp"

namespace {

namespace fs = std::filesystem;

// Built from the source directory macro, so the tests find the icons whatever directory they are
// run from.
const fs::path kDesktopDir = fs::path(TESSARON_SOURCE_DIR) / "apps" / "desktop";

// A table that only needs to be recognisable: the context must keep viewing
// exactly this data.
constexpr platform::Displacement kPairs[] = {{0, 0}};
// These tables have static storage, so their addresses are stable and a test can compare pointers
// to tell a view from a copy.
constexpr std::uint8_t kData[] = {1, 2, 3};
constexpr platform::AssetEntry kEntries[] = {{"/index.html", {kData, 3}}};
// The two hash keys differ, 42 for the files and 7 for the page hashes, so mixing up the two maps
// would show.
constexpr platform::AssetTable kTable{{kPairs, kEntries, 42}, {}, {{}, {}, 7}};

TEST(AppConfig, ValuesTheProgramSets) {
    const platform::AppContext ctx = app::build_app_context(kTable);
    const platform::AppConfig& c = ctx.config;
    EXPECT_EQ(c.product_name, "Tessaron");
    EXPECT_EQ(c.version, "1.0.0");
    EXPECT_EQ(c.identifier, "com.morbrook");
    EXPECT_FALSE(c.schema);
    EXPECT_FALSE(c.main_binary_name);
    // Fatal on a mismatch, because the next line indexes the first window.
    ASSERT_EQ(c.app.windows.size(), 1u);
    const platform::WindowConfig& w = c.app.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Tessaron");
    EXPECT_EQ(w.width, 1200);
    EXPECT_EQ(w.height, 800);

    EXPECT_EQ(c.build.frontend_dist, "../../ui/dist");
    // The URL is optional and dereferenced on the next line, so its absence has to end the test
    // here.
    ASSERT_TRUE(c.build.dev_url);
    EXPECT_TRUE(platform::parse_absolute_url(*c.build.dev_url).is_ok());
    const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                            "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(c.bundle.icons, icons);
    // The listed paths are relative to the desktop directory. Checking the disk catches an icon
    // that was renamed or removed while the list stayed the same.
    for (const std::string& icon : icons) EXPECT_TRUE(fs::is_regular_file(kDesktopDir / icon)) << icon;

    const platform::PackageInfo& p = ctx.package;
    EXPECT_EQ(p.name, "Tessaron");
    EXPECT_EQ(p.version, (platform::SemVer{1, 0, 0, "", ""}));
    EXPECT_EQ(p.authors, "Tessaron Team");
    EXPECT_FALSE(p.description.empty());
    EXPECT_EQ(p.description.find('\n'), std::string::npos);
    EXPECT_EQ(p.package_name, "tessaron");

    EXPECT_FALSE(ctx.app_icon);
    EXPECT_TRUE(ctx.module_page_scripts.empty());
    // The permission layer holds the resolved table and gates with it.
    ASSERT_TRUE(ctx.permissions.table && ctx.permissions.manifests && ctx.permissions.gate);
    // The expected table is built again from the manifests and compared by value, so this checks
    // that the context holds the resolved table without repeating its content here.
    auto table = app::permissions::build_permission_table(app::permissions::build_manifests());
    ASSERT_TRUE(table.is_ok());
    EXPECT_TRUE(*ctx.permissions.table == table.value());
    // Only the name is set. The labels keep their default "main", the arguments are an empty
    // object, and the reply has no sink.
    const auto call = [](const char* name) {
        platform::CallRecord record;
        record.name = name;
        return record;
    };
    // The gate returns nothing for an allowed call and the refusal text otherwise.
    // `plugin:event|listen` is asked twice, with true here and false below, so the second argument
    // alone turns the same command from allowed to refused.
    EXPECT_EQ(ctx.permissions.gate(call("plugin:event|listen"), true), std::nullopt);
    EXPECT_EQ(ctx.permissions.gate(call("plugin:shell|execute"), true),
              std::optional<std::string>("Command plugin:shell|execute not allowed by ACL"));
    EXPECT_NE(ctx.permissions.gate(call("plugin:event|listen"), false), std::nullopt);
    // The table is kept as it was handed in: same data, not a copy.
    EXPECT_EQ(ctx.assets.table().files.entries.data(), kEntries);
    EXPECT_EQ(ctx.assets.table().files.hash_key, 42u);
    EXPECT_EQ(ctx.assets.table().page_hashes.hash_key, 7u);
}

// The values are read from a built context, so a changed default and a new explicit setting both
// fail here.
TEST(AppConfig, DefaultsTheWindowReliesOn) {
    const platform::AppContext ctx = app::build_app_context(kTable);
    const platform::WindowConfig& w = ctx.config.app.windows.at(0);
    struct Flag {
        const char* name;
        bool value, want;
    };
    // One row per setting, with its name for the failure message. Settings that may be absent are
    // reduced to whether they are set, and the wanted answer for those is false.
    const Flag flags[] = {
        {"create", w.create, true},
        {"dragDropEnabled", w.drag_drop_enabled, true},
        {"center", w.center, false},
        {"resizable", w.resizable, true},
        {"maximizable", w.maximizable, true},
        {"minimizable", w.minimizable, true},
        {"closable", w.closable, true},
        {"fullscreen", w.fullscreen, false},
        {"focus", w.focus, true},
        {"focusable", w.focusable, true},
        {"transparent", w.transparent, false},
        {"maximized", w.maximized, false},
        {"visible", w.visible, true},
        {"decorations", w.decorations, true},
        {"alwaysOnBottom", w.always_on_bottom, false},
        {"alwaysOnTop", w.always_on_top, false},
        {"visibleOnAllWorkspaces", w.visible_on_all_workspaces, false},
        {"contentProtected", w.content_protected, false},
        {"skipTaskbar", w.skip_taskbar, false},
        {"shadow", w.shadow, true},
        {"incognito", w.incognito, false},
        {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled, false},
        {"browserExtensionsEnabled", w.browser_extensions_enabled, false},
        {"useHttpsScheme", w.use_https_scheme, false},
        {"javascriptDisabled", w.javascript_disabled, false},
        {"devtools set", w.devtools.has_value(), false},
        {"x set", w.x.has_value() || w.y.has_value(), false},
        {"size limits set", w.min_width || w.min_height || w.max_width || w.max_height, false},
        {"preventOverflow set", w.prevent_overflow.has_value(), false},
        {"theme set", w.theme.has_value(), false},
        {"userAgent set", w.user_agent.has_value(), false},
        {"proxyUrl set", w.proxy_url.has_value(), false},
        {"parent set", w.parent.has_value(), false},
        {"dataDirectory set", w.data_directory.has_value(), false},
        {"backgroundColor set", w.background_color.has_value(), false},
        {"backgroundThrottling set", w.background_throttling.has_value(), false},
        {"additionalBrowserArgs set", w.additional_browser_args.has_value(), false},
    };
    // EXPECT does not stop the loop, so one run reports every setting that differs.
    for (const Flag& f : flags) EXPECT_EQ(f.value, f.want) << f.name;
    EXPECT_EQ(w.scroll_bar_style, platform::ScrollBarStyle::Default);

    const platform::AppSection& app = ctx.config.app;
    EXPECT_FALSE(app.security.csp);  // pages are served with no Content-Security-Policy
    EXPECT_FALSE(app.security.dev_csp);
    EXPECT_TRUE(app.security.headers.empty());
    EXPECT_TRUE(app.security.capabilities.empty());
    EXPECT_FALSE(app.security.freeze_prototype);
    EXPECT_FALSE(app.security.asset_protocol.enabled);
    EXPECT_TRUE(app.security.asset_protocol.scope.empty());
    EXPECT_EQ(app.security.pattern, platform::Pattern::Plain);
    EXPECT_FALSE(app.tray_icon);
    EXPECT_FALSE(app.macos_private_api);
    EXPECT_FALSE(app.with_global_page_api);
    EXPECT_FALSE(app.enable_gtk_app_id);  // no single-instance behaviour
    EXPECT_TRUE(ctx.config.plugins.empty());
    EXPECT_FALSE(ctx.config.build.remove_unused_commands);
}

// The first half shows that two separately built contexts compare equal. The rest changes one
// thing at a time and expects inequality, so a comparison that skipped the window values, assets,
// gate or table would fail.
TEST(AppConfig, BuildingTwiceGivesEqualValues) {
    const platform::AppContext a = app::build_app_context(kTable);
    const platform::AppContext b = app::build_app_context(kTable);
    EXPECT_TRUE(a == b);

    // Equality looks at the values, so it can fail.
    platform::AppContext wider = b;
    // One pixel more than the configured 1200 is enough to make the contexts differ.
    wider.config.app.windows[0].width = 1201;
    EXPECT_FALSE(a == wider);
    // Everything but the asset table is built the same way, so the difference can come only from
    // the assets.
    platform::AppContext other_assets = app::build_app_context(platform::AssetTable{});
    EXPECT_FALSE(a == other_assets);
    platform::AppContext ungated = b;
    // The permission table stays in place, so only the missing gate can make this context differ.
    ungated.permissions.gate = nullptr;
    EXPECT_FALSE(a == ungated);
    platform::AppContext other_table = b;
    // The copied context still points to the same table as `b`, so the table itself is duplicated
    // before it is edited; otherwise `b` would change too. Erasing the first entry requires that
    // at least one command is allowed.
    auto changed = std::make_shared<platform::acl::CommandPermissionTable>(*b.permissions.table);
    changed->allowed_commands.erase(changed->allowed_commands.begin());
    other_table.permissions.table = changed;
    EXPECT_FALSE(a == other_table);
}

// Accepted texts are compared field by field through `want`; for refused ones `want` is left empty
// and not read.
TEST(AppConfig, SemVerParse) {
    struct Case {
        std::string_view text;
        bool ok;
        platform::SemVer want;
    };
    // The first hyphen starts the pre-release and later ones belong to it, so
    // "1.2.3-rc-1+exp.sha.5114f85" gives "rc-1". A numeric pre-release part may not start with
    // zero, unlike build metadata, so "-01" fails where "+001" passes. 18446744073709551616 is
    // 2^64, one more than 64 bits can hold.
    const Case cases[] = {
        {"1.0.0", true, {1, 0, 0, "", ""}},
        {"0.0.0", true, {0, 0, 0, "", ""}},
        {"10.20.30", true, {10, 20, 30, "", ""}},
        {"1.2.3-alpha.1", true, {1, 2, 3, "alpha.1", ""}},
        {"1.2.3+build.5", true, {1, 2, 3, "", "build.5"}},
        {"1.2.3-rc-1+exp.sha.5114f85", true, {1, 2, 3, "rc-1", "exp.sha.5114f85"}},
        {"1.2.3+001", true, {1, 2, 3, "", "001"}},  // leading zeros are fine in build metadata
        {"", false, {}},
        {"1", false, {}},
        {"1.0", false, {}},
        {"1.0.0.0", false, {}},
        {"1..0", false, {}},
        {"01.0.0", false, {}},
        {"1.0.0-", false, {}},
        {"1.0.0+", false, {}},
        {"1.0.0-01", false, {}},
        {"1.0.0-a..b", false, {}},
        {"1.0.0-a_b", false, {}},
        {"v1.0.0", false, {}},
        {" 1.0.0", false, {}},
        {"1.0.-1", false, {}},
        {"18446744073709551616.0.0", false, {}},
    };
    for (const Case& c : cases) {
        auto v = platform::SemVer::parse(c.text);
        // Fatal on a mismatch, because the lines below read the value or the error message
        // according to `c.ok`.
        ASSERT_EQ(v.is_ok(), c.ok) << "\"" << c.text << "\"";
        // A refusal has to quote the text it refused, so that the message shows which version was
        // wrong.
        if (c.ok) EXPECT_EQ(v.value(), c.want) << c.text;
        else EXPECT_NE(v.message().find(std::string(c.text)), std::string::npos) << v.message();
    }
}

TEST(AppConfig, AbsoluteUrls) {
    for (std::string_view ok : {"http://localhost:5173", "https://example.org/a?b#c", "http://127.0.0.1"})
        EXPECT_TRUE(platform::parse_absolute_url(ok).is_ok()) << ok;
    for (std::string_view bad : {"", "localhost:5173", "/index.html", "http://", "http:///x", "1http://x",
                                 "http://a b", "://x", "http:x"})
        EXPECT_FALSE(platform::parse_absolute_url(bad).is_ok()) << bad;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector, which
// the decoder refuses, so the test below fails at its decode check.
std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares the pixels compiled into the program with the icon file decoded now, so replacing the
// file without updating the built-in pixels is noticed.
TEST(WindowIcon, IsTheFirstImageOfTheIconFile) {
    const platform::RgbaImage icon = app::default_window_icon();
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    // 16 x 16 pixels of 4 bytes are 1024. The check is fatal because fixed positions are read
    // further down.
    ASSERT_EQ(icon.rgba.size(), 1024u);

    auto decoded = app::config::decode_first_ico_image(read_file(kDesktopDir / "icons" / "icon.ico"));
    ASSERT_TRUE(decoded.is_ok()) << decoded.message();
    EXPECT_EQ(decoded->width, 16u);
    // This form of std::equal takes both ends, so a difference in length also counts as unequal.
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), decoded->rgba.begin(), decoded->rgba.end()));

    // The picture is there: transparent corners, an opaque middle.
    EXPECT_EQ(icon.rgba[3], 0);
    // Alpha of the pixel at column 8, row 8: (8 * 16 + 8) * 4 + 3 = 547. Index 3 above is the
    // alpha of the top left pixel.
    EXPECT_EQ(icon.rgba[(8 * 16 + 8) * 4 + 3], 255);

    // The context borrows the constant pixels.
    const platform::AppContext ctx = app::build_app_context(kTable);
    // Comparing addresses, not contents, proves that no copy was made.
    EXPECT_EQ(ctx.default_window_icon.rgba.data(), icon.rgba.data());
}

}  // namespace
