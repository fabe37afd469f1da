/*
 * Makes a signing key, stores the private part in a new file and prints its id and public key.
 */
#include <iostream>

#include "commands.hpp"
#include "installer-pack/signing_key.hpp"

namespace velmor::pack {

CommandStatus run_keygen_command(const Arguments& a) {
  const auto out = a.required_path("-o");
  if (!out) return std::unexpected(out.error());
  auto key = generate_signing_key();
  if (!key) return work_failed(key.error());
  // Stored before anything is printed, so a public key shown here has its private key on disk.
  if (auto written = write_private_key(*out, *key); !written) return work_failed(written.error());
  std::cout << base::shown_path(*out) << ": new release signing key, id " << key->public_key.id
            << "\nIts public key, for a deployment's publisher-keys.pem:\n"
            << public_key_pem(key->public_key);
  return {};
}

}  // namespace velmor::pack
