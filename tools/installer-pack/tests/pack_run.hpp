#pragma once
// installer-pack's command line run in the test's own process, with what it
// printed kept for the test to read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer-base/os_string.hpp"
#include "installer-pack/command_line.hpp"

namespace velmor::pack::testing {

struct PackRun {
  int code = 0;
  std::string out;
  std::string err;
};

inline PackRun run_pack(const std::vector<std::string>& args) {
  std::vector<base::OsString> os;
  for (const auto& a : args) os.push_back(base::utf8_to_os(a));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  PackRun run;
  run.code = run_command_line(os);
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmor::pack::testing
