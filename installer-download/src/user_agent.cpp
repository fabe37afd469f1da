#include "installer-download/update_policy.hpp"
#include "installer-download/version_number.hpp"

namespace velmor::download {

std::string user_agent(std::string_view installer_version, std::string_view os_version, std::string_view environment,
                       bool update_mode, std::string_view client_version) {
  std::string agent = "VelmorInstaller/";
  agent.append(installer_version).append(" (Windows NT ").append(os_version).append("; Win64; x64; env=");
  agent.append(environment).append("; mode=").append(update_mode ? "update" : "install").append(")");
  if (update_mode) agent.append(" Velmor/").append(is_version_number(client_version) ? client_version : "0.0.0");
  return agent;
}

}  // namespace velmor::download
