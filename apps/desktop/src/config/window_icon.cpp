// The window icon's pixels, decoded from icons/icon.ico when the program was
// built, so the running program reads no file for them.

#include <cstdint>

#include "apps/desktop/src/config/build_app_context.hpp"

namespace {

constexpr std::uint32_t kIconSide = 16;

constexpr std::uint8_t kWindowIconRgba[] = {
#include "apps/desktop/config/window_icon_rgba.inc"
};
static_assert(sizeof(kWindowIconRgba) == kIconSide * kIconSide * 4, "the window icon must be 16 x 16 RGBA");

}  // namespace

platform::RgbaImage app::default_window_icon() {
    return platform::RgbaImage{kWindowIconRgba, kIconSide, kIconSide};
}
