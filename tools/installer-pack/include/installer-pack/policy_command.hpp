#pragma once
// installer-pack's release publishing: the signed policy document and the
// statement to sign elsewhere.

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-pack/policy_deltas.hpp"
#include "installer-pack/policy_document.hpp"

namespace velmor::pack {

struct PolicyRequest {
  std::filesystem::path artifact;
  PolicyFields fields;
  std::optional<std::filesystem::path> out;
  std::vector<std::filesystem::path> signing_keys;      // PEM private keys to sign with here
  std::optional<std::string> expires;                   // "<days>d" from now, or "YYYY-MM-DDTHH:MM:SSZ"
  std::vector<std::string> signatures;                  // "KEYID:BASE64", made elsewhere
  std::optional<std::filesystem::path> publisher_keys;  // every signature must verify under these
  bool print_statement = false;
  std::vector<DeltaOption> deltas;  // signed with the signing keys
};

// Writes the policy to `out`, or with print_statement the statement itself
// (to `out`, else to `statement`); what was done is told on `report`.
base::Status run_policy(const PolicyRequest& request, std::chrono::system_clock::time_point now,
                        std::ostream& statement, std::ostream& report);

// A "KEYID:BASE64" signature made elsewhere, with the expiry it was made for.
base::Result<download::PolicySignature> given_signature(std::string_view text,
                                                        const std::optional<std::string>& expires);

// The public keys of a PEM file, the file named in an error.
base::Result<std::vector<download::PublisherKey>> read_key_list(const std::filesystem::path& path);

// "30d" from `now`, or an absolute UTC time as it is.
base::Result<std::string> expiry_from_option(std::string_view text, std::chrono::system_clock::time_point now);

}  // namespace velmor::pack
