#pragma once
// What each row of the command table runs; each in a file of its own.

#include "command_arguments.hpp"

namespace velmor::pack {

CommandStatus run_manifest_command(const Arguments& a);
CommandStatus run_bundle_command(const Arguments& a);
CommandStatus run_update_package_command(const Arguments& a);
CommandStatus run_inspect_command(const Arguments& a);
CommandStatus run_policy_command(const Arguments& a);
CommandStatus run_keygen_command(const Arguments& a);
CommandStatus run_keyid_command(const Arguments& a);
CommandStatus run_delta_command(const Arguments& a);

}  // namespace velmor::pack
