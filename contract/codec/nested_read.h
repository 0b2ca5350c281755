#pragma once
// Nested reads: a value held whole (buffered content) read for a source, with that source's error,
// quiet mode and position. The engine reads tagged and untagged unions through them, and hooks that
// buffer a value and try several shapes use them too.

#include <cstdint>
#include <string_view>

#include "contract/codec/describe.h"

namespace qv::codec {

// Reads `c` (borrowed) with the rules of buffered content.
bool read_content_ref(Source& src, const Content& c, ReadFn read, void* obj);
// The same for `c` taken in place from `src` (take_in_place / peek_in_place): what `src` knows
// about its keys holds for `c`.
bool read_content_in_place(Source& src, const Content& c, ReadFn read, void* obj);
// The same, but owned (the content is consumed).
bool read_content_owned(Source& src, Content&& c, ReadFn read, void* obj);
// Reads `whole` as if its tag (the member `tag_key` of an object, the first element of an array)
// were not there: the variant of an internally tagged union read in place.
bool read_content_without_tag(Source& src, const Content& whole, std::string_view tag_key, ReadFn read, void* obj);

// An object with one member of its own, read by `read_member` where it stands, and every other member held
// (repeats included) and read by `read_rest` as one record once the object has ended, so that a missing or
// faulty member of the rest is reported after the closing brace. `member` given twice or missing fails with
// the engine's texts; `type_name` names the object in the error of a value that is no object.
// Untagged unions of 4 to 64 variants: the variants (one bit each, in the order they were added)
// that a non-empty object whose first key is `first_key` may read as: a variant carrying a strict
// record read by the engine only when the key is one of its fields, every other one always.
// All bits for any other union.
std::uint64_t untagged_candidates(const TypeDesc& d, std::string_view first_key);
// variant_refuses() for the variant at index `i` of the untagged union `d`, from the same table
// (unions of 4 to 64 variants; any other asks variant_refuses()).
bool untagged_variant_refuses(const TypeDesc& d, std::size_t i, const Content& c);

bool read_member_beside_rest(Source& src, std::string_view type_name, std::string_view member, ReadFn read_member,
                             void* member_obj, ReadFn read_rest, void* rest_obj);

}  // namespace qv::codec
