#pragma once
// installer-pack's usage and each command's help.

#include <map>
#include <string>

namespace velmor::pack {

extern const char* const kUsage;
// By command name; a command without an entry does not exist.
extern const std::map<std::string, std::string> kHelp;

}  // namespace velmor::pack
