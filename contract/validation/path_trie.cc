/*
 * Builds the trie one "/"-separated segment at a time, so "/a/b" walks or creates the nodes for
 * "", "a" and "b", and tags the last.
 */
#include "contract/validation/path_trie.h"

namespace qv::validation {

void PathTrie::insert(std::string_view path, std::size_t tag) {
  std::size_t node = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    auto it = nodes_[node].children.find(segment);
    std::size_t next;
    if (it == nodes_[node].children.end()) {
      next = nodes_.size();
      // next is the index emplace_back gives the new node; nodes_[node] is used before the vector
      // may reallocate.
      nodes_[node].children.emplace(std::string(segment), next);
      nodes_.emplace_back();
    } else {
      next = it->second;
    }
    node = next;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  nodes_[node].tags.push_back(tag);
}

}  // namespace qv::validation
