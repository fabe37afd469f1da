// Wide arguments on Windows, so that a path that is not valid Unicode
// reaches the file system unchanged.
#include "installer-pack/command_line.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return velmor::pack::run_command_line(std::vector<velmor::base::OsString>(argv + 1, argv + argc));
}
#else
int main(int argc, char** argv) {
  return velmor::pack::run_command_line(std::vector<velmor::base::OsString>(argv + 1, argv + argc));
}
#endif
