#pragma once
// The interface files of ui/dist, embedded when the program was built.

#include "platform/assets/asset_table.hpp"

namespace app {

// The generated table: constant data with static storage, valid for the life
// of the process. Any thread.
const platform::AssetTable& embedded_assets();

}  // namespace app
