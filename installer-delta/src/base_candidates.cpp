/*
 * Picks the base files a new file is worth patching against. A base file at the same path is the
 * sole answer; otherwise files of the same extension are ranked by the edit distance of their
 * names. Paths, names and extensions are compared through path_key.
 */
#include "installer-delta/base_candidates.hpp"

#include <algorithm>
#include <numeric>

#include "installer-bundle/safe_path.hpp"

namespace velmor::delta {

namespace {

std::string_view last_component(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

}  // namespace

std::size_t name_distance(std::string_view a, std::string_view b) {
  const auto x = bundle::path_key(last_component(a));
  const auto y = bundle::path_key(last_component(b));
  // One row of the edit distance table: after round i, row[j] is the cost of turning the first i
  // characters of x into the first j of y. For the keys ab and b the row goes 0 1, then 1 1, then
  // 2 1, so the distance is 1.
  std::vector<std::size_t> row(y.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::vector<std::size_t> base_candidates(std::string_view path, const std::vector<bundle::PayloadFile>& base,
                                         std::size_t limit) {
  const auto key = bundle::path_key(path);
  // A match by path is returned alone, whatever the limit.
  for (std::size_t i = 0; i < base.size(); ++i)
    if (bundle::path_key(base[i].path) == key) return {i};
  const auto wanted = bundle::path_key(extension(last_component(path)));
  std::vector<std::pair<std::size_t, std::size_t>> ranked;  // distance, index
  for (std::size_t i = 0; i < base.size(); ++i)
    if (bundle::path_key(extension(last_component(base[i].path))) == wanted)
      ranked.emplace_back(name_distance(path, base[i].path), i);
  // Equal distances fall back to the lower index, so the order depends on the inputs alone.
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(ranked[i].second);
  return out;
}

}  // namespace velmor::delta
