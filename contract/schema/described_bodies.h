#pragma once
// Bodies that are described by hand where a type's description cannot give them: types read by a
// reader of their own, and value slots narrower than their type.

namespace qv::schema {

// Registers them with the generator; idempotent, thread-safe. Every maker of a schema that reaches
// app definition types calls it first.
void register_described_bodies();

}  // namespace qv::schema
