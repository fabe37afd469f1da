#pragma once
// The full installer's run: its options, location and checks, the install
// (silent, or through the setup window), then the client started when asked.

#include <filesystem>
#include <memory>
#include <span>

#include "installer-app/run_outcome.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-bundle/bundle_footer.hpp"

namespace velmor::app {

// `image` is the executable's own file as held; `found` what its footer and
// signature block say. The payload is refused unless the publisher signed it.
InstallStatus run_full_installer(const std::filesystem::path& executable, std::span<const base::OsString> arguments,
                                 std::shared_ptr<const base::InputFile> image, const bundle::FoundBundle& found);

}  // namespace velmor::app
