#pragma once
// The pages of the setup and the uninstall window, named as the skins' frame
// folders and the development commands name them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace velmor::renderer {

// A value outside the enumerators is a page that does not exist: it has no
// size, regions or texts.
enum class Page : std::uint8_t { Welcome = 0, Custom = 1, Installing = 2, Complete = 3 };
enum class UninstallPage : std::uint8_t { Confirm = 0, Uninstalling = 1, Complete = 2 };

// A page of either window.
using AnyPage = std::variant<Page, UninstallPage>;

inline constexpr Page kSetupPages[] = {Page::Welcome, Page::Custom, Page::Installing, Page::Complete};
inline constexpr UninstallPage kUninstallPages[] = {UninstallPage::Confirm, UninstallPage::Uninstalling,
                                                    UninstallPage::Complete};

// "welcome" for a page that does not exist.
std::string_view page_name(Page page);
// Uninstalling is "installing"; empty for a page that does not exist.
std::string_view page_name(UninstallPage page);

std::optional<Page> setup_page_named(std::string_view name);
std::optional<UninstallPage> uninstall_page_named(std::string_view name);

}  // namespace velmor::renderer
