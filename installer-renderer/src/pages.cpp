/*
 * Maps pages to names and back. The reverse lookup compares against page_name, so a name is
 * spelled in one place only.
 */
#include "installer-renderer/pages.hpp"

#include <span>

namespace velmor::renderer {

namespace {

template <typename P>
std::optional<P> named(std::span<const P> pages, std::string_view name) {
  for (const auto page : pages) {
    if (page_name(page) == name) return page;
  }
  return std::nullopt;
}

}  // namespace

std::string_view page_name(Page page) {
  switch (page) {
    case Page::Welcome:
      return "welcome";
    case Page::Custom:
      return "custom";
    case Page::Installing:
      return "installing";
    case Page::Complete:
      return "complete";
  }
  return "welcome";
}

// Names are unique only within one enum: Uninstalling shares "installing" with the setup page. A
// value outside the enum gives an empty name here, but "welcome" for a setup page.
std::string_view page_name(UninstallPage page) {
  switch (page) {
    case UninstallPage::Confirm:
      return "confirm";
    case UninstallPage::Uninstalling:
      return "installing";
    case UninstallPage::Complete:
      return "complete";
  }
  return {};
}

std::optional<Page> setup_page_named(std::string_view name) { return named<Page>(kSetupPages, name); }

std::optional<UninstallPage> uninstall_page_named(std::string_view name) {
  return named<UninstallPage>(kUninstallPages, name);
}

}  // namespace velmor::renderer
