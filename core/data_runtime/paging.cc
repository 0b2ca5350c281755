/*
 * Keeps the paging state of a request source: where the next page starts, how many pages and items
 * are loaded, and why paging stopped. first_page_state builds the state from the first response,
 * and merge_page advances it while appending a later one. Both find the items with find_items and
 * get the cursor from page_next_cursor. An absent cursor with no error means the list is complete;
 * a failed evaluation clears the cursor and leaves an error that cannot be retried.
 */
#include "core/data_runtime/paging.h"

#include <charconv>
#include <cmath>

#include "contract/error/catalogue_gen.h"
#include "data/source_request.h"

namespace qv::runtime {

namespace {

// The items array under the dotted path `items` (the value itself when empty).
template <class V>
V* find_items(V& root, std::string_view items) {
  // Follows one object key per dotted part: "data.rows" steps into "data", then "rows". A missing
  // key, a non-object on the way or a target that is not an array gives null.
  V* at = &root;
  if (!items.empty()) {
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = items.find('.', start);
      std::string_view part = items.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      if (!at->is_object()) return nullptr;
      at = at->find(part);
      if (at == nullptr) return nullptr;
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  return at->is_array() ? at : nullptr;
}

std::string number_text(double d) {
  // A whole double such as 40.0 is written as the integer "40". The bound of 1e15 keeps the cast
  // within the range of long long.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
    return std::string(buf, r.ptr);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void set_next(std::string_view source_id, const def::PageDecl& page, PagingState& state, const json::Value& response,
              std::uint64_t loaded) {
  auto cursor = page_next_cursor(source_id, page.next, response, loaded, state.pages);
  if (cursor) {
    state.next = std::move(*cursor);
    state.more = PagingState::More::None;
    state.more_error.reset();
  } else {
    state.next.reset();
    state.more = PagingState::More::Failed;
    state.more_error = std::move(cursor).error();
    state.retry = false;
  }
}

}  // namespace

// Null, false and the empty string end paging. Other strings and numbers become the cursor text,
// so the number 0 is the cursor "0" and does not end paging. True, arrays and objects are errors.
Result<std::optional<std::string>, CoreError> page_next_cursor(std::string_view source_id, std::string_view next,
                                                               const json::Value& page, std::uint64_t loaded,
                                                               std::uint64_t pages) {
  auto value = data::evaluate_page_next_expression(next, page, loaded, pages);
  if (!value) return Err(err_data_source_page_next_failed(source_id, value.error()));
  const json::Value& v = *value;
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_bool()) {
    if (!v.as_bool()) return std::optional<std::string>();
    return Err(err_data_source_page_next_invalid(source_id, "참/거짓"));
  }
  if (v.is_string()) {
    if (v.as_string().empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(v.as_string()));
  }
  if (v.is_number()) {
    if (v.is_uint()) return std::optional<std::string>(std::to_string(v.as_uint()));
    if (v.is_int()) return std::optional<std::string>(std::to_string(v.as_int()));
    return std::optional<std::string>(number_text(v.as_double()));
  }
  if (v.is_array()) return Err(err_data_source_page_next_invalid(source_id, "배열"));
  return Err(err_data_source_page_next_invalid(source_id, "객체"));
}

PagingState first_page_state(std::string_view source_id, const def::PageDecl& page, const json::Value& response) {
  PagingState state;
  state.pages = 1;
  const json::Value* items = find_items(response, page.items);
  // The state keeps no cursor here, so DataRuntime::more refuses further pages.
  if (items == nullptr) {
    state.more = PagingState::More::Failed;
    state.more_error = err_data_source_page_items_not_array(source_id, page.items);
    return state;
  }
  state.items_loaded = items->size();
  set_next(source_id, page, state, response, state.items_loaded);
  return state;
}

void merge_page(std::string_view source_id, const def::PageDecl& page, PagingState& state, json::Value& value,
                json::Value response) {
  // Both lists are located before anything changes, so a malformed page leaves the loaded items
  // and the counts as they were.
  json::Value* mine = find_items(value, page.items);
  json::Value* theirs = find_items(response, page.items);
  if (mine == nullptr || theirs == nullptr) {
    state.next.reset();
    state.more = PagingState::More::Failed;
    state.more_error = err_data_source_page_items_not_array(source_id, page.items);
    state.retry = false;
    return;
  }
  // With 20 items loaded and 20 arriving, `next` sees a loaded count of 40, and the page count
  // goes from 1 to 2.
  std::uint64_t merged = mine->size() + theirs->size();
  state.pages += 1;
  // `next` reads the page as the server sent it, with the merged count.
  auto cursor = page_next_cursor(source_id, page.next, response, merged, state.pages);
  // The items are moved out of the response, so this has to come after `next` has read it.
  for (auto& item : theirs->items()) mine->push_back(std::move(item));
  state.items_loaded = merged;
  // The new items stay merged even when the cursor fails; only further paging stops.
  if (cursor) {
    state.next = std::move(*cursor);
    state.more = PagingState::More::None;
    state.more_error.reset();
  } else {
    state.next.reset();
    state.more = PagingState::More::Failed;
    state.more_error = std::move(cursor).error();
    state.retry = false;
  }
}

SourceRequest source_plan_with_query_param(const SourceRequest& request, std::string_view param,
                                           std::string_view cursor) {
  SourceRequest out = request;
  // An existing parameter of the same name is replaced, so a cursor never appears twice. Other
  // request kinds come back unchanged.
  if (auto* r = std::get_if<data::RequestFetch>(&out)) r->query.insert_or_assign(std::string(param), std::string(cursor));
  return out;
}

}  // namespace qv::runtime
