// Payload reader benchmarks: inspection cost against payload size, extraction
// throughput against `zstd -dc | sha256sum`, and the extraction's peak memory.
//
//   payload_bench WORKDIR [SIZE_MIB]      runs everything, prints a report
//   payload_bench --extract FILE          one extraction pass (peak memory run)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-pack/payload_directory.hpp"
#include "installer-pack/payload_writers.hpp"
#include "velmor-test/discarding_target.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmor;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Returns 1 so that main can print and set its exit code in one return; in the --extract child
// that nonzero code is what makes child_peak_kib discard the result.
int die(const std::string& what) {
  std::cerr << "payload_bench: " << what << "\n";
  return 1;
}

// Mixed files: incompressible blocks, text-like blocks, many small files.
void make_payload(const fs::path& dir, std::uint64_t total) {
  // The fixed seed, with no distribution in between, gives the same bytes on each run of the same
  // size, so that results can be compared.
  std::mt19937_64 random(7);
  std::uint64_t written = 0;
  int index = 0;
  const std::string words = "installer payload manifest digest velmor client window frame scene ";
  while (written < total) {
    // Files go round in fours: 24 MiB random, 24 MiB text, 24 MiB random, 64 KiB text. 1024 MiB
    // makes 14 such rounds (1008.875 MiB) and one last random file of 15.125 MiB.
    const bool small = index % 4 == 3;
    // Capping at what is left lets the loop end on exactly `total` bytes.
    const std::uint64_t size = std::min<std::uint64_t>(total - written, small ? 64 * 1024 : 24ull << 20);
    std::string data(size, '\0');
    if (index % 2 == 0) {
      for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const auto v = random();
        std::memcpy(data.data() + i, &v, 8);
      }
    } else {
      // Steps through the words by seven and shifts by one more every 97 bytes, so that the text
      // does not simply repeat: byte 97 takes position (679 + 1) % 67 = 10.
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = words[(i * 7 + i / 97) % words.size()];
    }
    const auto path = dir / ("d" + std::to_string(index % 10)) / ("f" + std::to_string(index) + ".bin");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    written += size;
    ++index;
  }
  // Written last, since main takes this file as the sign that the payload is complete and need not
  // be made again.
  std::ofstream(dir / "velmor.exe", std::ios::binary) << "MZ";
}

// One whole pass, as both the timing loop and the --extract child run it: inspect, open, extract
// into a target that keeps nothing. Inspection answers in two layers, an error or an optional that
// is empty when the file has no bundle; both count as failures here.
base::Status extract_once(const fs::path& file) {
  auto d = bundle::inspect_bundle_payload(file);
  if (!d) return base::fail(d.error());
  if (!*d) return base::fail("no bundle");
  auto opened = bundle::open_for_extraction(**d);
  if (!opened) return base::fail(opened.error());
  test_support::DiscardingTarget target;
  return bundle::extract(*opened, target);
}

// The peak of this process's own address space (VmHWM), in KiB: unlike the
// rusage of a forked child, it does not count the parent's pages.
long own_peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Six characters are the label itself; stol skips the blanks after it and stops before the
    // unit.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs this program again with --extract, because this process has already built and packed the
// payload and its own peak would include that. Gives -1 when the child cannot start, prints no
// number or exits with an error.
long child_peak_kib(const std::string& self, const fs::path& file) {
  const std::string command = "'" + self + "' --extract '" + file.string() + "'";
  std::FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  long kib = -1;
  if (std::fscanf(out, "%ld", &kib) != 1) kib = -1;
  return pclose(out) == 0 ? kib : -1;
}

// The stub: a minimal PE32+ image is all the reader needs.
void write_stub(const fs::path& path) {
  std::string stub(0x400, '\0');
  stub[0] = 'M', stub[1] = 'Z', stub[0x3C] = char(0x80);
  // The explicit length keeps the two NUL bytes, at which a plain literal would be cut short.
  stub.replace(0x80, 4, std::string("PE\0\0", 4));
  // The COFF header, little-endian: machine 0x8664 (x64), one section, and an optional header of
  // 240 bytes, which starts at 0x98 with the PE32+ magic 0x20B.
  stub[0x84] = char(0x64), stub[0x85] = char(0x86), stub[0x86] = 1, stub[0x94] = char(240);
  stub[0x98] = 0x0B, stub[0x99] = 0x02;
  stub[0xD5] = 0x04;  // SizeOfHeaders 0x400: the image ends where the file does
  std::ofstream(path, std::ios::binary) << stub;
}

// The compressed payload alone, as the reference pipeline reads it.
void copy_payload(const fs::path& installer, const bundle::BundleLocation& location, const fs::path& out) {
  std::ifstream src(installer, std::ios::binary);
  src.seekg(static_cast<std::streamoff>(location.payload_offset));
  std::ofstream dst(out, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  std::uint64_t left = location.payload_length;
  while (left > 0) {
    // The last chunk is cut to what is left, so that nothing after the payload, such as the
    // footer, gets into the copy.
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
    src.read(buffer.data(), n);
    dst.write(buffer.data(), n);
    left -= static_cast<std::uint64_t>(n);
  }
}

// The installer's head with a sparse payload of `length` bytes and a footer
// that claims it.
void make_sparse_installer(const fs::path& installer, const bundle::BundleLocation& location, const fs::path& sparse,
                           std::uint64_t length) {
  {
    // The inner scope closes both streams, so that the head is on disk before the file is resized
    // by path.
    std::ifstream src(installer, std::ios::binary);
    std::string head(static_cast<std::size_t>(location.payload_offset + (1 << 20)), '\0');
    src.read(head.data(), static_cast<std::streamsize>(head.size()));
    // An installer with less than 1 MiB after the payload offset gives a short read; only the
    // bytes really read are kept.
    head.resize(static_cast<std::size_t>(src.gcount()));
    std::ofstream dst(sparse, std::ios::binary | std::ios::trunc);
    dst.write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  // Growing the file fills it with zeros, which take no disk space where the file system supports
  // sparse files.
  fs::resize_file(sparse, location.payload_offset + length);
  // The digest is still the original payload's and does not match the stretched one; this file is
  // only inspected, never extracted.
  const bundle::BundleLocation fake{location.payload_offset, length, location.digest};
  const auto footer = bundle::encode_bundle_footer(fake);
  // Append mode puts the footer right behind the resized payload, at payload_offset + length.
  std::ofstream(sparse, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(footer.data()), 64);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the normal arguments are read, as WORKDIR SIZE_MIB also makes argc 3. The
  // only output is the number child_peak_kib scans for.
  if (argc == 3 && std::string(argv[1]) == "--extract") {
    auto s = extract_once(argv[2]);
    if (!s) return die(s.error());
    std::printf("%ld\n", own_peak_kib());
    return 0;
  }
  if (argc < 2) return die("usage: payload_bench WORKDIR [SIZE_MIB]");
  const fs::path work = argv[1];
  const std::uint64_t mib = argc > 2 ? std::stoull(argv[2]) : 1024;
  fs::create_directories(work);

  write_stub(work / "stub.exe");

  const auto payload_dir = work / "payload";
  // An existing payload is reused whatever SIZE_MIB says; delete the payload directory to change
  // the size.
  if (!fs::exists(payload_dir / "velmor.exe")) {
    std::cerr << "making a " << mib << " MiB payload...\n";
    make_payload(payload_dir, mib << 20);
  }
  auto files = pack::scan_payload_directory(payload_dir, ".velmor-install-receipt.json");
  if (!files) return die(files.error());
  pack::ManifestFields fields;
  fields.version = "bench";
  auto manifest = pack::build_manifest(*files, fields);
  if (!manifest) return die(manifest.error());
  const auto installer = work / "full.exe";
  auto packed = pack::write_bundle(work / "stub.exe", installer, {3, 0}, [&](pack::ZstdWriter& z) {
    return pack::write_payload_archive(*files, *manifest, std::nullopt, z);
  });
  if (!packed) return die(packed.error());

  // The compressed payload alone, for the reference pipeline.
  auto in = base::InputFile::open(installer);
  auto location = bundle::read_bundle_footer(*in).value().value();
  copy_payload(installer, location, work / "payload.zst");

  // 1. Inspection: the real installer, and the same head with an 8 GiB (sparse) payload.
  const auto sparse = work / "sparse.exe";
  make_sparse_installer(installer, location, sparse, 8ull << 30);
  // The mean of 20 inspections in seconds, or -1 if one fails, which the report shows as -1000.00
  // ms.
  const auto time_inspect = [](const fs::path& f) {
    const auto start = Clock::now();
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
      auto d = bundle::inspect_bundle_payload(f);
      if (!d || !*d) return -1.0;
    }
    return seconds_since(start) / rounds;
  };
  const double inspect_small = time_inspect(installer);
  const double inspect_sparse = time_inspect(sparse);

  // 2. Extraction throughput against the reference pipeline, best of three each.
  double ours = 1e9, reference = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    if (auto s = extract_once(installer); !s) return die(s.error());
    ours = std::min(ours, seconds_since(start));
    start = Clock::now();
    const std::string command = "zstd -dcq '" + (work / "payload.zst").string() + "' | sha256sum >/dev/null";
    if (std::system(command.c_str()) != 0) return die("reference pipeline failed");
    reference = std::min(reference, seconds_since(start));
  }

  // 3. Peak memory of one extraction in its own process.
  const long peak_kib = child_peak_kib(argv[0], installer);

  const double decoded_mib = static_cast<double>(manifest->total_size) / (1 << 20);
  std::printf("payload: %.0f MiB in %zu files, %.1f MiB compressed\n", decoded_mib, files->size(),
              static_cast<double>(location.payload_length) / (1 << 20));
  std::printf("inspection: %.2f ms (this payload), %.2f ms (8 GiB sparse payload)\n", inspect_small * 1000,
              inspect_sparse * 1000);
  // The ratio is reference time over ours, so higher is better: 1.9 s against our 2.0 s gives
  // 0.95, which meets the target.
  std::printf("extraction: %.2f s (%.0f MiB/s); zstd -dc | sha256sum: %.2f s; ratio %.2f (target >= 0.9)\n", ours,
              decoded_mib / ours, reference, reference / ours);
  std::printf("peak resident memory of an extraction: %.1f MiB (manifest %.2f MiB; target < 64 MiB + manifest)\n",
              peak_kib / 1024.0, static_cast<double>(pack::serialize_manifest(manifest->manifest).size()) / (1 << 20));
  // Only the sparse file goes; the payload stays for the next run.
  fs::remove(sparse);
  return 0;
}
