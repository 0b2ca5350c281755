#pragma once
// Random identifiers: version-4 UUIDs from the operating system's secure random source.

#include <string>

namespace qv::text {

// A random version-4 UUID in the lower-case hyphenated form (36 characters).
std::string uuid_v4();

// The version-4 UUID text of sixteen given random bytes (the version and variant bits are set).
std::string uuid_v4_from(const unsigned char (&bytes)[16]);

}  // namespace qv::text
