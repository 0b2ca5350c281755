#pragma once
// A set of JSON Pointer paths that answers, for another path, which of them it lies within (the path
// itself, or a member followed by "/" and more), in time linear in that path's length.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::validation {

class PathTrie {
 public:
  PathTrie() : nodes_(1) {}

  // Adds a path with a number the caller chooses (its position in a list, say).
  void insert(std::string_view path, std::size_t tag = 0);

  // Calls `fn(tag)` for every added path that `path` lies within, the shortest first; stops early
  // and returns true when `fn` returns true.
  template <class F>
  bool each_within(std::string_view path, F&& fn) const {
    std::size_t node = 0;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      const std::string_view segment =
          path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      auto it = nodes_[node].children.find(segment);
      if (it == nodes_[node].children.end()) return false;
      node = it->second;
      for (std::size_t tag : nodes_[node].tags) {
        if (fn(tag)) return true;
      }
      if (slash == std::string_view::npos) return false;
      start = slash + 1;
    }
  }

  // True when `path` lies within some added path.
  bool any_within(std::string_view path) const {
    return each_within(path, [](std::size_t) { return true; });
  }

  // How many added paths `path` lies within.
  std::size_t count_within(std::string_view path) const {
    std::size_t n = 0;
    each_within(path, [&](std::size_t) {
      ++n;
      return false;
    });
    return n;
  }

  bool empty() const { return nodes_.size() == 1; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Node {
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> children;
    std::vector<std::size_t> tags;
  };
  std::vector<Node> nodes_;
};

}  // namespace qv::validation
