/*
 * Holds the text installer-pack prints about itself: a short list of commands and the full help of
 * each. Option blocks shared by several commands are written once and joined to those commands'
 * own text when the map is built at program start. Defaults and ranges are repeated here from the
 * option reading in packing_options.cpp with no link in the code, so a change belongs in both
 * places. The header must stay included: a const object at namespace scope is internal unless an
 * earlier extern declaration makes it visible to other files.
 */
#include "help_texts.hpp"

namespace velmor::pack {

namespace {

// Ends the help of manifest and comes before the compression options in bundle and update-package.
// The option table of the same name in packing_options.cpp is a separate object with its own copy
// of these texts. Descriptions start at column 25, in line with the options each command lists
// above; adjacent literals join with nothing between them, so every line carries its own newline.
constexpr const char* kManifestOptions =
    "  --version TEXT        version of the client (required)\n"
    "  --product-id TEXT     product identity (default velmor)\n"
    "  --entry PATH          the client's main executable (default velmor.exe)\n"
    "  --receipt NAME        install receipt file name (default .velmor-install-receipt.json)\n";

// Used by bundle and update-package. WINDOWLOG is an exponent: the default 26 means 2^26 bytes, or
// 64 MiB, and --long without a value means 2^27 bytes, or 128 MiB. The installing machine has to
// hold that window too, so a larger value costs memory there and not just while packing.
constexpr const char* kCompressionOptions =
    "  --level N             zstd level, 1 to 22 (default 19)\n"
    "  --long[=WINDOWLOG]    long-distance matching with a 2^WINDOWLOG byte window, 10 to 27,\n"
    "                        0 for none (default 26; 27 without a value); the installer\n"
    "                        holds that window while installing\n"
    "  --threads N           compression threads (default: all); the output does not depend on it\n";

}  // namespace

// The order here is free, whereas walking kHelp gives the names sorted: bundle, inspect, keygen
// and so on. Each command listed needs an entry in kHelp under the same spelling, since the last
// line promises a --help for it.
const char* const kUsage =
    "usage: installer-pack COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  manifest        write payload-manifest.json for a payload directory\n"
    "  bundle          append a payload to the Setup.exe stub: the full installer\n"
    "  update-package  write the update package (.tar.zst)\n"
    "  inspect         show what a full installer or update package holds, and check it\n"
    "  policy          write the update policy document that publishes a full installer or update package\n"
    "  keygen          make a release signing key\n"
    "\n"
    "installer-pack COMMAND --help shows the options of a command.\n";

// The std::string around a first literal is what makes + work, as two char pointers cannot be
// added; entries without a shared block stay plain literals. A const map has no operator[], so
// look names up with find or at. Of two entries with the same name only one would be kept. The map
// is filled by code that runs before main, so a static initialiser in another file must not rely
// on it.
const std::map<std::string, std::string> kHelp = {
    {"manifest", std::string("usage: installer-pack manifest DIR --version TEXT [-o FILE] [options]\n\n"
                             "Writes the payload manifest of DIR: every file below it with its size and SHA-256.\n"
                             "Links, special files, unsafe names and a file named like the receipt are refused.\n\n"
                             "  -o FILE               output (default payload-manifest.json, outside DIR)\n") +
                     kManifestOptions},
    {"bundle",
     std::string("usage: installer-pack bundle --stub Setup.exe --payload DIR --version TEXT --signing-key KEY\n"
                 "                             -o OUT.exe [options]\n\n"
                 "Writes the full installer: the stub, the zstd-compressed payload archive, the publisher's\n"
                 "signatures of the payload, the footer. Installers refuse a payload that no publisher key\n"
                 "built into them has signed. Sign the result after packing (osslsigncode, signtool): the\n"
                 "signature then covers the payload. A signed stub, one that already carries a payload, or\n"
                 "one with bytes after its image is refused.\n\n"
                 "  --only PATH           pack just this payload file (repeatable): a version 2 archive\n"
                 "                        that installs only these files\n"
                 "  --environment NAME    prod (default) for production installers, test for development builds\n"
                 "  --signing-key FILE    sign the payload with this Ed25519 key (PEM; repeatable)\n"
                 "  --print-statement     pack, and write the statement to sign (to -o, else to standard\n"
                 "                        output) and nothing else: for a key kept offline\n"
                 "  --signature ID:BASE64 add a signature made elsewhere over that statement (repeatable;\n"
                 "                        the same payload and options pack the same bytes again)\n"
                 "  --publisher-keys FILE every signature must verify under these public keys (PEM); needed\n"
                 "                        with --signature\n") +
         kManifestOptions + kCompressionOptions},
    {"update-package",
     std::string("usage: installer-pack update-package --payload DIR --version TEXT -o OUT.tar.zst [options]\n\n"
                 "Writes the update package: a zstd-compressed tar archive holding the manifest first,\n"
                 "then every file under __installer/files/. Same input, same bytes.\n\n") +
         kManifestOptions + kCompressionOptions},
    {"inspect",
     "usage: installer-pack inspect FILE [--extract-to DIR]\n\n"
     "Prints whether FILE is a full installer or an update package, its footer, the keys that\n"
     "signed its payload, its manifest and whether its digest verifies. --extract-to runs the full extraction into "
     "DIR, checking every\n"
     "size and digest.\n"},
    {"policy",
     "usage: installer-pack policy ARTIFACT --version V --url URL [--environment NAME] -o policy.json\n\n"
     "Writes the update policy document that publishes ARTIFACT (a full installer or an update\n"
     "package) at URL: its size and SHA-256 are computed from the file, the address must be HTTPS\n"
     "without credentials or fragment, and the artifact must be one the installer stores. Upload\n"
     "exactly this file to that address.\n\n"
     "  --version V           the release version\n"
     "  --url URL             where the artifact is published\n"
     "  --environment NAME    prod (default) for production installers, test for development builds\n"
     "  --signing-key FILE    sign the release with this Ed25519 key (PEM; repeatable)\n"
     "  --expires WHEN        when the signatures expire, required to sign: a number of days up\n"
     "                        to 365 (30d) or a UTC time at most a year ahead (2027-01-31T00:00:00Z)\n"
     "  --print-statement     write the statement to sign (to -o, else to standard output) and\n"
     "                        nothing else: for a key kept offline or in a hardware module\n"
     "  --signature ID:BASE64 add a signature made elsewhere over that statement (repeatable;\n"
     "                        give the same --expires as for the statement)\n"
     "  --publisher-keys FILE every signature must verify under these public keys (PEM); needed\n"
     "                        with --signature\n"},
    {"keygen",
     "usage: installer-pack keygen -o publisher.key\n\n"
     "Makes a new Ed25519 release signing key (PKCS#8 PEM, as openssl genpkey -algorithm ed25519\n"
     "writes it; an existing file is never replaced) and prints its key id and public key.\n"},
};

}  // namespace velmor::pack
