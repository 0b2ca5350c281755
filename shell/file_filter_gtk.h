#pragma once
// The file dialog's filters: one GTK filter per named list of extensions. An extension matches whatever
// its letters' case, so "jpg" offers "Photo.JPG" as well.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "core/state/shell_host.h"

namespace qv::shell {

// "*." and the extension with each letter as a bracket of both cases ("Png" gives "*.[pP][nN][gG]");
// other characters stand as they are, and the pattern's own special characters are bracketed.
std::string extension_pattern(std::string_view extension);

// A new filter (a floating reference, as gtk_file_filter_new gives it) named `filter.name`.
GtkFileFilter* file_filter_new(const core::ShellHost::FileFilter& filter);

}  // namespace qv::shell
