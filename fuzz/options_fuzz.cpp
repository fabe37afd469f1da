// Arguments are the input split at NUL bytes, as raw operating-system strings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer-app/options.hpp"
#include "installer-presentation/branding.hpp"

// Cuts the input into arguments, parses them beside a fixed executable name and checks the
// accepted options, such as a launch choice being settled whenever the run is silent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor;
  std::vector<base::OsString> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(base::OsString(current.begin(), current.end()));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  // The last piece needs no closing NUL, so empty input gives one empty argument, and "a" plus a
  // NUL gives "a" and an empty one.
  args.push_back(base::OsString(current.begin(), current.end()));
  auto options = app::parse_options_with_executable(args, "dir/velmor@10001&t.exe");
  if (!options) {
    if (options.error().text() != "参数 --install-dir 缺少值") std::abort();
    return 0;
  }
  if (options->channel && !presentation::is_valid_channel(*options->channel)) std::abort();
  // An absent id compares unequal to 0 and passes.
  if (options->wait_process_id == 0u) std::abort();
  if (options->silent && options->launch == app::TriState::Unset) std::abort();
  return 0;
}
