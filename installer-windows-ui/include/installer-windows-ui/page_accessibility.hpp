#pragma once
// The accessible pages of the setup and the uninstall window: each region of
// the page's table with the role, name and states its drawing gives it.

#include "installer-renderer/setup_scene.hpp"
#include "installer-renderer/uninstall_scene.hpp"
#include "installer-windows-ui/accessible_page.hpp"

namespace velmor::ui {

// A page that does not exist has no elements.
AccessiblePage setup_accessible_page(const renderer::SetupSceneState& state, const renderer::SetupSceneTexts& texts);
AccessiblePage uninstall_accessible_page(const renderer::UninstallSceneState& state);

// Marks the element of `region` unavailable, when the page has one.
void make_unavailable(AccessiblePage& page, renderer::RegionKind region);

}  // namespace velmor::ui
