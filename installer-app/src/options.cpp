#include "installer-app/options.hpp"

#include <charconv>

#include "installer-base/unicode.hpp"
#include "installer-presentation/branding.hpp"

namespace velmor::app {

namespace {

constexpr std::size_t kMaxFreeTextBytes = 4096;

// The limit counts UTF-8 bytes, not characters: text of three-byte Chinese characters may hold at
// most 1365 of them.
bool is_free_text(std::string_view value) {
  return !value.empty() && value.size() <= kMaxFreeTextBytes && !base::has_control_character(value);
}

// Accepts a decimal number with at most one leading plus: "+42" gives 42. A lone "+", "0", "12a"
// and 4294967296, which overflows 32 bits, all give nothing.
std::optional<std::uint32_t> parse_process_id(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), pid);
  if (ec != std::errc() || end != value.data() + value.size() || pid == 0) return std::nullopt;
  return pid;
}

std::string invalid_value_note(std::string_view option) { return std::string(option) + " (missing or invalid value)"; }

// Every string option: the next argument if it is valid Unicode and passes `accept`.
std::optional<std::string> take_value(std::span<const base::OsString> args, std::size_t& i,
                                      bool (*accept)(std::string_view)) {
  if (i + 1 >= args.size()) return std::nullopt;
  ++i;
  auto text = base::os_to_utf8(args[i]);
  if (!text || !accept(*text)) return std::nullopt;
  return text;
}

bool is_process_id(std::string_view value) { return parse_process_id(value).has_value(); }

struct Flag {
  std::string_view name;
  void (*set)(InstallerOptions&);
};

constexpr Flag kFlags[] = {
    {"--silent", [](InstallerOptions& o) { o.silent = true; }},
    {"--quiet", [](InstallerOptions& o) { o.quiet = true; }},
    {"--interactive", [](InstallerOptions& o) { o.silent = false; }},
    {"--launch", [](InstallerOptions& o) { o.launch = TriState::Yes; }},
    {"--no-launch", [](InstallerOptions& o) { o.launch = TriState::No; }},
    {"--startup", [](InstallerOptions& o) { o.startup = TriState::Yes; }},
    {"--no-startup", [](InstallerOptions& o) { o.startup = TriState::No; }},
    {"--desktop-shortcut", [](InstallerOptions& o) { o.desktop_shortcut = TriState::Yes; }},
    {"--no-desktop-shortcut", [](InstallerOptions& o) { o.desktop_shortcut = TriState::No; }},
};

// An option whose value a wrong argument leaves unset, with a note.
struct ValueOption {
  std::string_view name;
  bool (*accept)(std::string_view);
  void (*store)(InstallerOptions&, std::string);
};

constexpr ValueOption kValueOptions[] = {
    {"--channel", presentation::is_valid_channel, [](InstallerOptions& o, std::string v) { o.channel = std::move(v); }},
    {"--promotion", is_free_text, [](InstallerOptions& o, std::string v) { o.promotion = std::move(v); }},
    {"--baidu-token", is_free_text, [](InstallerOptions& o, std::string v) { o.token = std::move(v); }},
    {"--wait-pid", is_process_id, [](InstallerOptions& o, std::string v) { o.wait_process_id = parse_process_id(v); }},
};

template <class Option, std::size_t N>
const Option* find_option(const Option (&options)[N], std::string_view name) {
  for (const auto& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Reads a channel and token from a name shaped like "setup@123&abc.exe": if 123 is a valid
// channel, it becomes the channel and abc the token. The token is looked at only after a valid
// channel, and a name of another shape changes nothing.
void apply_file_name(InstallerOptions& options, const std::filesystem::path& executable) {
  const auto name = executable.filename();
  if (name == "..") return;
  const auto extension = base::os_to_utf8(name.extension().native());
  if (!extension || base::ascii_lower(*extension) != ".exe") return;
  const auto stem = base::os_to_utf8(name.stem().native());
  if (!stem) return;

  // The name is cut at the first ampersand before the at sign is sought, so an at sign inside the
  // token cannot be mistaken for the channel's. Further ampersands stay in the token.
  const auto amp = stem->find('&');
  const std::string_view head = std::string_view(*stem).substr(0, amp);
  const auto at = head.find('@');
  if (at == std::string_view::npos) return;
  const auto digits = head.substr(at + 1);
  if (!presentation::is_valid_channel(digits)) return;
  // A value from the command line wins over the file name; the same holds for the token below.
  if (!options.channel) options.channel = std::string(digits);
  if (amp == std::string::npos) return;
  const std::string_view tail = std::string_view(*stem).substr(amp + 1);
  if (is_free_text(tail) && !options.token) options.token = std::string(tail);
}

}  // namespace

std::string OptionsError::text() const { return "参数 " + option + " 缺少值"; }

OptionsResult parse_options(std::span<const base::OsString> args) {
  InstallerOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto word = base::os_to_utf8(args[i]);
    if (!word) {
      o.notes.push_back(base::os_to_utf8_lossy(args[i]));
      continue;
    }
    const std::string_view w = *word;
    if (const auto* flag = find_option(kFlags, w)) {
      flag->set(o);
    } else if (const auto* option = find_option(kValueOptions, w)) {
      if (auto v = take_value(args, i, option->accept))
        option->store(o, std::move(*v));
      else
        o.notes.push_back(invalid_value_note(w));
    } else if (w == "--install-dir") {
      // A path as the system gave it: not UTF-8 text, so not a value option.
      if (i + 1 >= args.size()) return std::unexpected(OptionsError{OptionsError::Kind::MissingValue, "--install-dir"});
      o.install_directory = std::filesystem::path(args[++i]);
    } else {
      o.notes.push_back(*word);
    }
  }
  if (o.quiet) o.silent = true;
  if (o.launch == TriState::Unset && o.silent) o.launch = TriState::Yes;
  return o;
}

OptionsResult parse_options_with_executable(std::span<const base::OsString> arguments,
                                            const std::filesystem::path& executable) {
  auto options = parse_options(arguments);
  if (options) apply_file_name(*options, executable);
  return options;
}

OptionsResult parse_options_from_strings(std::span<const std::string> arguments) {
  std::vector<base::OsString> os;
  os.reserve(arguments.size());
  for (const auto& a : arguments) os.push_back(base::utf8_to_os(a));
  return parse_options(os);
}

// Returns whether silent had been set, so the caller can still tell after it is cleared.
bool clear_silent_for_online_installer(InstallerOptions& options) {
  const bool was = options.silent;
  options.silent = false;
  return was;
}

void add_in_place_update_notes(InstallerOptions& o) {
  const std::pair<bool, const char*> ignored[] = {
      {o.install_directory.has_value(), "--install-dir"},
      {o.channel.has_value(), "--channel"},
      {o.promotion.has_value(), "--promotion"},
      {o.token.has_value(), "--baidu-token"},
      {o.startup != TriState::Unset, "--startup/--no-startup"},
      {o.desktop_shortcut != TriState::Unset, "--desktop-shortcut/--no-desktop-shortcut"},
      {o.launch != TriState::Unset, "--launch/--no-launch"},
      {o.silent && !o.quiet, "--silent"},
      {o.quiet, "--quiet"},
  };
  for (const auto& [present, label] : ignored) {
    if (present) o.notes.push_back(std::string(label) + " (in-place update)");
  }
}

// The silent and launch options, the install directory and the notes are not part of the choices,
// so a caller that needs them must read them from the options.
platform::InstallChoices install_choices(const InstallerOptions& o) {
  platform::InstallChoices c;
  c.channel = o.channel;
  c.token = o.token;
  c.promotion = o.promotion;
  c.wait_process_id = o.wait_process_id;
  c.startup = o.startup;
  c.desktop_shortcut = o.desktop_shortcut;
  c.in_place_update = o.in_place_update;
  return c;
}

}  // namespace velmor::app
