/*
 * Builds the dialog's filter from a list of extensions and asks GTK whether it would show a given
 * name, so the patterns are tested by their effect.
 */
#include "shell/file_filter_gtk.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

// Which names the dialog offers, as GTK's own filter decides it.
bool offers(const std::vector<std::string>& extensions, const char* name) {
  GtkFileFilter* f = file_filter_new(core::ShellHost::FileFilter{"files", extensions});
  // A new filter starts with a floating reference; sinking it makes this function the owner, and
  // the unref below then releases it.
  g_object_ref_sink(f);
  GtkFileFilterInfo info{};
  // GTK skips rules that need a field not flagged here, so the filter has to match on the display
  // name.
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  const bool shown = gtk_file_filter_filter(f, &info);
  g_object_unref(f);
  return shown;
}

TEST(FileDialogFilter, ExtensionsMatchWhateverTheirCase) {
  struct Case {
    std::vector<std::string> extensions;
    const char* name;
    bool shown;
  };
  const Case cases[] = {
      {{"png"}, "photo.png", true},
      {{"png"}, "PHOTO.PNG", true},
      {{"jpg"}, "Camera.Jpg", true},
      {{"JPG"}, "camera.jpg", true},
      {{"md", "txt"}, "notes.TXT", true},
      {{"tar.gz"}, "backup.TAR.GZ", true},
      {{"png"}, "photo.png.txt", false},
      {{"png"}, "photopng", false},
      {{"md", "txt"}, "notes.pdf", false},
      // A pattern character in an extension stands for itself.
      {{"[x]"}, "odd.[x]", true},
      {{"[x]"}, "odd.x", false},
      {{"a*"}, "odd.abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offers(c.extensions, c.name), c.shown);
  }
}

}  // namespace
}  // namespace qv::shell
