/*
 * Finds embedded files in a directory tree and hands out their decoded images through one
 * process-wide cache shared by all threads. load_image asks the cache first, then searches the
 * tree, decodes either a PNG or a frame of a compressed sequence, and stores the result. The
 * cache's mutex is released during decoding, so lookups of other images need not wait for it.
 * count_frames uses the same search to count the PNG files in a page's frame directory.
 */
#include "installer-renderer/asset_store.hpp"

#include <atomic>
#include <list>
#include <map>
#include <mutex>

#include "installer-renderer/frame_sequence.hpp"
#include "installer-renderer/png_codec.hpp"

namespace velmor::renderer {

namespace {

// Splits at either slash, skipping empty components.
class Components {
 public:
  explicit Components(std::string_view path) : rest_(path) {}
  bool next(std::string_view& out) {
    while (!rest_.empty() && (rest_.front() == '/' || rest_.front() == '\\')) rest_.remove_prefix(1);
    if (rest_.empty()) return false;
    const auto end = rest_.find_first_of("/\\");
    out = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end);
    return true;
  }

 private:
  std::string_view rest_;
};

// Depth-first search that compares whole paths: an entry stores its path from the root of the
// tree, so nothing is joined on the way down. A directory can match as well as a file.
const AssetEntry* find_entry(const AssetDirectory& directory, std::string_view path) {
  for (const auto& entry : directory.entries) {
    if (same_asset_path(entry.path(), path)) return &entry;
    if (const auto* sub = std::get_if<const AssetDirectory*>(&entry.item)) {
      if (const auto* found = find_entry(**sub, path)) return found;
    }
  }
  return nullptr;
}

// Least-recently-used cache. Its methods do not lock, so the caller must hold the mutex around
// them and around reading bytes. Both containers hold the same keys, and Entry::use points at the
// key's node in uses.
struct Cache {
  struct Entry {
    SharedSurface image;
    std::list<std::string>::iterator use;
  };
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> images;
  std::list<std::string> uses;  // most recent first
  std::uint64_t bytes = 0;

  SharedSurface find(std::string_view key) {
    const auto it = images.find(key);
    if (it == images.end()) return nullptr;
    // Splicing relinks the node without invalidating iterators, so the stored use stays right.
    uses.splice(uses.begin(), uses, it->second.use);
    return it->second.image;
  }
  void insert(std::string key, SharedSurface image) {
    if (images.contains(key)) return;  // decoded by another thread meanwhile
    bytes += image->pixels.size();
    // The key is copied here before the next line moves it away.
    uses.push_front(key);
    images.emplace(std::move(key), Entry{std::move(image), uses.begin()});
    // The newest stays even when it alone is over the bound.
    while (bytes > kImageCacheBytes && uses.size() > 1) {
      const auto oldest = images.find(uses.back());
      // The size has to be read before the erase, which may free the pixels; a caller still
      // holding the image keeps it alive.
      bytes -= oldest->second.image->pixels.size();
      images.erase(oldest);
      uses.pop_back();
    }
  }
};

Cache& cache() {
  static Cache instance;
  return instance;
}

std::atomic<std::uint64_t> decoded{0};

}  // namespace

std::string_view AssetEntry::path() const {
  if (const auto* file = std::get_if<AssetFile>(&item)) return file->path;
  return std::get<const AssetDirectory*>(item)->path;
}

// Compares component by component, so frames\welcome/ equals frames/welcome. Letter case counts.
bool same_asset_path(std::string_view a, std::string_view b) {
  Components ca(a), cb(b);
  std::string_view pa, pb;
  for (;;) {
    const bool more_a = ca.next(pa), more_b = cb.next(pb);
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (pa != pb) return false;
  }
}

const AssetFile* find_asset_file(const AssetDirectory& tree, std::string_view path) {
  const auto* entry = find_entry(tree, path);
  return entry != nullptr ? std::get_if<AssetFile>(&entry->item) : nullptr;
}

base::Result<SharedSurface> load_image(const AssetDirectory& tree, std::string_view prefix, std::string_view path) {
  // The prefix keeps equal paths in different trees apart.
  std::string key = std::string(prefix) + "/" + std::string(path);
  auto& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (auto found = c.find(key)) return found;
  }
  const auto* file = find_asset_file(tree, path);
  if (file == nullptr) return base::fail("embedded asset not found: " + key);
  auto surface = [&]() -> base::Result<Surface> {
    if (file->frame != nullptr) {
      auto frame = decode_sequence_frame(*file->frame);
      if (!frame) return base::fail(frame.error() + ": " + key);
      return frame;
    }
    auto png = decode_png(file->bytes);
    if (!png) return base::fail(png.error().text());
    return std::move(*png);
  }();
  if (!surface) return base::fail(surface.error());
  decoded.fetch_add(1, std::memory_order_relaxed);
  auto shared = std::make_shared<const Surface>(std::move(*surface));
  std::lock_guard lock(c.mutex);
  // If another thread stored this key first, insert keeps that image and this caller returns its
  // own copy.
  c.insert(std::move(key), shared);
  return shared;
}

std::uint64_t cached_image_bytes() {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  return c.bytes;
}

base::Result<std::size_t> count_frames(const AssetDirectory& skin_tree, std::string_view page) {
  const std::string directory = "frames/" + std::string(page);
  const auto* entry = find_entry(skin_tree, directory);
  const auto* frames = entry != nullptr ? std::get_if<const AssetDirectory*>(&entry->item) : nullptr;
  if (frames == nullptr) return base::fail("embedded frame directory not found: " + directory);
  std::size_t count = 0;
  for (const auto& e : (*frames)->entries) {
    const auto* file = std::get_if<AssetFile>(&e.item);
    if (file == nullptr) continue;
    const auto slash = file->path.find_last_of("/\\");
    const auto name = slash == std::string_view::npos ? file->path : file->path.substr(slash + 1);
    // The length test leaves out a file named just ".png".
    if (name.size() > 4 && name.ends_with(".png")) ++count;
  }
  // An empty directory is an error, so callers can take a remainder by the count.
  if (count == 0) return base::fail("embedded frame directory is empty: " + directory);
  return count;
}

std::uint64_t decoded_image_count() { return decoded.load(std::memory_order_relaxed); }

}  // namespace velmor::renderer
