// Writes the delta fuzz target's seeds: deltas of every kind made against
// the fuzz base release, one file per shape, into the directory given.
#include <cstdio>
#include <filesystem>

#include "installer-delta-test/releases.hpp"
#include "velmor-test/files.hpp"

// Returns 2 for a wrong argument count and 1 when a delta cannot be made. It stops at the first
// failure, so seeds written earlier stay in the directory.
int main(int argc, char** argv) {
  using namespace velmor;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const auto& base = delta_test::fuzz_base_files();
  const auto exe = base.at("velmor.exe");
  const auto dll = base.at("engine-1.0.dll");
  // The prefix and suffix seeds each switch the other method off, so a patch in them can only be
  // of the kind named. The suffix seed keeps the instructions and moves each address by 0x1000.
  const struct {
    const char* name;
    delta_test::Files next;
    delta::MakeOptions options;
  } seeds[] = {
      {"unchanged-copy-whole", {{"velmor.exe", exe}, {"moved.dll", dll}, {"new.txt", "new"}}, {}},
      {"prefix", {{"velmor.exe", exe.substr(0, 9000) + "patched" + exe.substr(9000)}}, {.suffix_diff = false}},
      {"suffix", {{"velmor.exe", delta_test::code_like(1, 2048, 0x1000)}}, {.prefix_patch = false}},
      {"renamed", {{"velmor.exe", exe}, {"engine-1.1.dll", dll + "more"}, {"empty.log", ""}}, {}},
  };
  for (const auto& seed : seeds) {
    // release() refers to the maps, so the seed table must outlive this call.
    auto made =
        delta::make_delta(delta_test::release("1.0", base), delta_test::release("1.1", seed.next), seed.options);
    if (!made) {
      std::fprintf(stderr, "%s: %s\n", seed.name, made.error().c_str());
      return 1;
    }
    test_support::write_text(std::filesystem::path(argv[1]) / seed.name, made->bytes);
  }
  return 0;
}
