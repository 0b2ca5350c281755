#pragma once
// Buffered content: one JSON value held whole, in document order, with repeated keys kept
// (a json::Value whose objects may repeat a key: the text reader's Duplicates::KeepAll).
// Tagged and untagged unions read their value into Content first, then read the chosen variant
// from it: owned (the reader takes the content over) or borrowed (read in place; untagged tries).

#include "platform/json/value.h"

namespace qv::codec {

using Content = qv::json::Value;

}  // namespace qv::codec
