#pragma once
// The image trees compiled into the program.

#include <string_view>

#include "installer-base/result.hpp"
#include "installer-renderer/asset_store.hpp"

namespace velmor::renderer {

enum class AssetTree { Setup, Uninstall, DefaultSkin, LumoraSkin, TarnixSkin };

const AssetDirectory& asset_tree(AssetTree tree);

// "default", "lumora" or "tarnix"; anything else fails with
// "setup brand must be default, lumora or tarnix".
base::Result<const AssetDirectory*> skin_tree(std::string_view skin);

}  // namespace velmor::renderer
