/*
 * Holds the table that drives installer-pack: each row ties a command's name, help text and
 * accepted options to the function that runs it. The same option list serves the parser, which
 * refuses names not in it, and the help, while an option's effect is up to the command's function.
 * Options that commands share are written once, and joined() combines the groups. The table is
 * built during static initialization, so it must not be looked up from the initializers of globals
 * in other source files.
 */
#include "command_table.hpp"

#include <algorithm>
#include <initializer_list>

#include "commands.hpp"
#include "packing_options.hpp"

namespace velmor::pack {

namespace {

// Flattens the groups in order, which is also the order of the help. The specs are copied, but
// their string_views still point at the original text, so that text has to be static, as literals
// are. Were a name to occur in two groups, the parser would use the first.
std::vector<OptionSpec> joined(std::initializer_list<std::span<const OptionSpec>> groups) {
  std::vector<OptionSpec> out;
  for (const auto group : groups) out.insert(out.end(), group.begin(), group.end());
  return out;
}

// The publishing options of bundle and policy: each command says in its
// own words what they do there.
constexpr OptionSpec kEnvironment = {"--environment", Arity::Value, "NAME",
                                     "prod (default) for production installers, pre for pre-release\n"
                                     "and test for development builds; no other name"};
// The description is kept as a view, not copied, so callers pass string literals. Repeated, so
// that one run can sign with several keys.
constexpr OptionSpec signing_key(std::string_view description) {
  return {"--signing-key", Arity::Repeated, "FILE", description};
}
// A flag: parsing records only its presence, and "--print-statement=FILE" is a usage error. The
// destination of the statement comes from -o.
constexpr OptionSpec print_statement(std::string_view description) {
  return {"--print-statement", Arity::Flag, "", description};
}
// Repeated like --signing-key; each value names a key and carries that key's signature after the
// colon.
constexpr OptionSpec signature(std::string_view description) {
  return {"--signature", Arity::Repeated, "ID:BASE64", description};
}
// A single value, so several keys go into one file: a second --publisher-keys would replace the
// first, not add to it.
constexpr OptionSpec kPublisherKeys = {"--publisher-keys", Arity::Value, "FILE",
                                       "every signature must verify under these public keys (PEM); needed\n"
                                       "with --signature"};

// An entry with only a name is a Value option without a description. help_text() skips it, so the
// synopsis has to name it, as the usage line of bundle does for --stub, --payload and -o. --only
// is not in that line and is explained here.
constexpr OptionSpec kBundleOptions[] = {
    {"--stub"},
    {"--payload"},
    {"-o"},
    {"--only", Arity::Repeated, "PATH",
     "pack just this payload file (repeatable): a version 2 archive that\n"
     "installs only these files, for patching an installation that has the\n"
     "others; a fresh install from it ends without them (a warning says so)"},
    kEnvironment,
    signing_key("sign the payload with this Ed25519 key (PEM; repeatable)"),
    print_statement("pack, and write the statement to sign (to -o, else to standard\n"
                    "output) and nothing else: for a key kept offline"),
    signature("add a signature made elsewhere over that statement (repeatable;\n"
              "the same payload and options pack the same bytes again)"),
    kPublisherKeys,
};

// --version is spelled out here because the policy row does not join manifest_option_specs().
// --delta and --delta-url end up in two separate lists that keep their own order but not how they
// were interleaved, so they pair by position: with "--delta a --delta b --delta-url u --delta-url
// v", a belongs to u and b to v.
constexpr OptionSpec kPolicyOptions[] = {
    {"--version", Arity::Value, "V",
     "the release version, which must be the artifact's (default: the\n"
     "version its manifest names)"},
    {"--url", Arity::Value, "URL", "where the artifact is published"},
    kEnvironment,
    signing_key("sign the release with this Ed25519 key (PEM; repeatable)"),
    {"--expires", Arity::Value, "WHEN",
     "when the signatures expire, required to sign: a number of days up\n"
     "to 365 (30d) or a UTC time at most a year ahead (2027-01-31T00:00:00Z)"},
    print_statement("write the statement to sign (to -o, else to standard output) and\n"
                    "nothing else: for a key kept offline or in a hardware module"),
    signature("add a signature made elsewhere over that statement (repeatable;\n"
              "give the same --expires as for the statement)"),
    kPublisherKeys,
    {"--delta", Arity::Repeated, "FILE",
     "offer this delta (installer-pack delta) beside the release, signed\n"
     "with the --signing-key keys (repeatable, one per base version)"},
    {"--delta-url", Arity::Repeated, "URL", "where the --delta of the same place is published"},
    {"-o"},
};

// A group of its own, joined first, so that the output leads the option list of manifest.
constexpr OptionSpec kManifestOutput[] = {
    {"-o", Arity::Value, "FILE", "output (default payload-manifest.json, outside DIR)"}};
// --payload and -o stand in the synopsis; --stub does not, so it carries a description.
constexpr OptionSpec kUpdatePackageFiles[] = {
    {"--payload"},
    {"-o"},
    {"--stub", Arity::Value, "FILE",
     "the payload-less Setup.exe, packed as the uninstaller when the payload\n"
     "has none (as bundle packs its stub)"},
};
// No description, since the synopsis already says what it does; the same holds for the -o of
// keygen below.
constexpr OptionSpec kExtractTo[] = {{"--extract-to"}};
constexpr OptionSpec kKeyOutput[] = {{"-o"}};
// open_release() finds the manifest option by appending "-manifest" to "--from" or "--to", so
// these names have to stay in step.
constexpr OptionSpec kDeltaOptions[] = {
    {"--from"},
    {"--to"},
    {"-o"},
    {"--from-manifest", Arity::Value, "FILE", "the manifest of --from when it is a payload directory"},
    {"--to-manifest", Arity::Value, "FILE", "the manifest of --to when it is a payload directory"},
};

// Row order is the order of the usage. Fields go by position: name, summary, operand, synopsis,
// options, function. An empty operand makes run_command() refuse positional arguments; any other
// demands exactly one. A synopsis followed by described options ends in a blank line to set the
// list off; those of inspect, keygen and keyid have no list after them and end in a single
// newline. The vector is const, so its rows stay in place and pointers from find_command() remain
// valid while the program runs.
const std::vector<CommandSpec> kCommands = {
    {"manifest", "write payload-manifest.json for a payload directory", "directory",
     "usage: installer-pack manifest DIR --version TEXT [-o FILE] [options]\n\n"
     "Writes the payload manifest of DIR: every file below it with its size and SHA-256.\n"
     "Links, special files, unsafe names and a file named like the receipt are refused.\n\n",
     joined({kManifestOutput, manifest_option_specs()}), run_manifest_command},
    {"bundle", "append a payload to the Setup.exe stub: the full installer", "",
     "usage: installer-pack bundle --stub Setup.exe --payload DIR --version TEXT --signing-key KEY\n"
     "                             -o OUT.exe [options]\n\n"
     "Writes the full installer: the stub, the zstd-compressed payload archive, the publisher's\n"
     "signatures of the payload, the footer. Installers refuse a payload that no publisher key\n"
     "built into them has signed. Sign the result after packing (osslsigncode, signtool): the\n"
     "signature then covers the payload. A signed stub, one that already carries a payload, or\n"
     "one with bytes after its image is refused. A payload without Uninstall.exe gets the stub\n"
     "there, as its uninstaller.\n\n",
     joined({kBundleOptions, manifest_option_specs(), compression_option_specs()}), run_bundle_command},
    {"update-package", "write the update package (.tar.zst)", "",
     "usage: installer-pack update-package --payload DIR --version TEXT -o OUT.tar.zst [options]\n\n"
     "Writes the update package: a zstd-compressed tar archive holding the manifest first,\n"
     "then every file under __installer/files/. Same input, same bytes.\n\n",
     joined({kUpdatePackageFiles, manifest_option_specs(), compression_option_specs()}), run_update_package_command},
    {"inspect", "show what a full installer or update package holds, and check it", "file",
     "usage: installer-pack inspect FILE [--extract-to DIR]\n\n"
     "Prints whether FILE is a full installer or an update package, its footer, the keys that\n"
     "signed its payload, its manifest and whether its digest verifies. --extract-to runs the full "
     "extraction into DIR, checking every\n"
     "size and digest.\n",
     joined({kExtractTo}), run_inspect_command},
    {"policy", "write the update policy document that publishes a full installer or update package", "artifact",
     "usage: installer-pack policy ARTIFACT [--version V] --url URL [--environment NAME] -o policy.json\n\n"
     "Writes the update policy document that publishes ARTIFACT (a full installer or an update\n"
     "package) at URL: its size and SHA-256 are computed from the file, the address must be HTTPS\n"
     "without credentials or fragment, and the artifact must be one the installer stores, its\n"
     "manifest of the release's version and of the identity the environment's installers require.\n"
     "The document is then read and verified as those installers would. Upload exactly this file\n"
     "to that address.\n\n",
     joined({kPolicyOptions}), run_policy_command},
    {"keygen", "make a release signing key", "",
     "usage: installer-pack keygen -o publisher.key\n\n"
     "Makes a new Ed25519 release signing key (PKCS#8 PEM, as openssl genpkey -algorithm ed25519\n"
     "writes it; an existing file is never replaced) and prints its key id and public key.\n",
     joined({kKeyOutput}), run_keygen_command},
    {"keyid", "print the key id of a signing key or of each public key of a list", "key file",
     "usage: installer-pack keyid KEYFILE\n\n"
     "Prints the key id by which signatures name the key in KEYFILE (the KEYID of a signature\n"
     "made elsewhere): of a private key (PKCS#8 PEM, as keygen and openssl genpkey -algorithm\n"
     "ed25519 write it), or of each public key of a PEM list (as openssl pkey -pubout writes it\n"
     "or a hardware module exports it), one line each.\n",
     joined({}), run_keyid_command},
    {"delta", "write the delta that updates an installation of one release to the next", "",
     "usage: installer-pack delta --from OLD --to NEW -o FILE.delta [options]\n\n"
     "Writes the delta from release OLD to release NEW, each a full installer, an update package\n"
     "or a payload directory (with the manifest written for it); their manifests give the versions,\n"
     "and NEW must be newer. It holds NEW's manifest and, per file, nothing when OLD has the same\n"
     "bytes at the same path, a copy when at another path, else the smallest of the whole file and\n"
     "a patch against the file of OLD at that path (or, for a new name, OLD's closest names of its\n"
     "extension). The updater falls back to the full package whenever the delta does not fit.\n\n",
     joined({kDeltaOptions}), run_delta_command},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

// An exact, case-sensitive match: neither "Bundle" nor "bund" finds bundle. The pointer leads into
// the table and is not the caller's to free.
const CommandSpec* find_command(std::string_view name) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const auto& c) { return c.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace velmor::pack
