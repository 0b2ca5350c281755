#pragma once
// Reading and writing a Box<T> is reading and writing its T.

#include "contract/codec/describe.h"
#include "contract/definition/box.h"

namespace qv::codec {

template <class T>
struct Codec<def::Box<T>> {
  static bool read(Source& src, def::Box<T>& v) { return Codec<T>::read(src, *v); }
  static void write(Emitter& out, const def::Box<T>& v) { Codec<T>::write(out, *v); }
};

template <class T>
struct ShapeOf<def::Box<T>> : ShapeOf<T> {};

}  // namespace qv::codec
