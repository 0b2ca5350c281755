/*
 * Turns named extension lists into GTK file filters whose glob patterns match ASCII letters in
 * either case.
 */
#include "shell/file_filter_gtk.h"

#include <cctype>

namespace qv::shell {

std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    // isalpha needs a value in the unsigned char range, and the limit of 128 leaves the bytes of
    // multi-byte UTF-8 characters untouched.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 128 && std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
      // In brackets a star is a plain character, so "a*" gives "*.[aA][*]".
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

GtkFileFilter* file_filter_new(const core::ShellHost::FileFilter& filter) {
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, filter.name.c_str());
  for (const auto& e : filter.extensions) gtk_file_filter_add_pattern(f, extension_pattern(e).c_str());
  return f;
}

}  // namespace qv::shell
