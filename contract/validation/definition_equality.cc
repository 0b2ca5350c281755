#include "contract/validation/definition_equality.h"

#include <optional>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/block.h"
#include "contract/definition/block_walk.h"
#include "contract/validation/json_equality.h"

namespace qv::validation {
namespace {

// The image shapes of list and tree blocks in walk order. Their written form leaves out both an
// absent shape and the square one, so the written values alone cannot tell these two apart.
std::vector<std::optional<def::ImageShape>> image_shapes(const def::AppDefinition& d) {
  std::vector<std::optional<def::ImageShape>> out;
  def::walk_ui_trees(d, [&](const std::string&, const def::Block& b) {
    if (const auto* list = std::get_if<def::ListBlock>(&b)) out.push_back(list->image_shape);
    if (const auto* tree = std::get_if<def::TreeBlock>(&b)) out.push_back(tree->image_shape);
  });
  return out;
}

}  // namespace

bool definitions_equal(const def::AppDefinition& a, const def::AppDefinition& b) {
  if (a == b) return true;
  // Held JSON values compare their objects in member order; the written values, compared as stored
  // values compare, do not. Every other member that differs shows in the written values: members
  // left out of the written form hold their default, or are the image shapes checked below.
  json::Value x;
  json::Value y;
  codec::to_value(a, x);
  codec::to_value(b, y);
  return json_values_equal(x, y) && image_shapes(a) == image_shapes(b);
}

}  // namespace qv::validation
