/*
 * Turns an AssetTree value, or a setup brand given as text, into a tree of embedded files. The
 * text lookup goes through the enumerator lookup, so both hand out the same directory objects.
 */
#include "installer-renderer/skins.hpp"

namespace velmor::renderer {

namespace embedded {
const AssetDirectory& setup_images();
const AssetDirectory& uninstall_images();
const AssetDirectory& default_skin();
const AssetDirectory& lumora_skin();
const AssetDirectory& tarnix_skin();
}  // namespace embedded

const AssetDirectory& asset_tree(AssetTree tree) {
  switch (tree) {
    case AssetTree::Setup:
      return embedded::setup_images();
    case AssetTree::Uninstall:
      return embedded::uninstall_images();
    case AssetTree::DefaultSkin:
      return embedded::default_skin();
    case AssetTree::LumoraSkin:
      return embedded::lumora_skin();
    case AssetTree::TarnixSkin:
      return embedded::tarnix_skin();
  }
  // Reached for a value that matches no case, so the caller still gets a valid reference.
  return embedded::setup_images();
}

// Matching is exact: "Default" or an empty string gives the error.
base::Result<const AssetDirectory*> skin_tree(std::string_view skin) {
  if (skin == "default") return &asset_tree(AssetTree::DefaultSkin);
  if (skin == "lumora") return &asset_tree(AssetTree::LumoraSkin);
  if (skin == "tarnix") return &asset_tree(AssetTree::TarnixSkin);
  return base::fail("setup brand must be default, lumora or tarnix");
}

}  // namespace velmor::renderer
