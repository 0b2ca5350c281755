#include "shell/linux_host.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <set>
#include <string>

#include "contract/validation/path_safety.h"
#include "platform/text/utf8.h"
#include "platform/testing/temp_dir.h"

namespace qv::shell {
namespace {

// The known folders are the folders that exist: those the user folders file names, and for the rest
// (or on a machine without the file) the usual folders of the home folder.
TEST(KnownFolders, FoldersTheUserFoldersFileDoesNotNameAreTheHomeFolders) {
  namespace fs = std::filesystem;
  test_support::TempDir tmp("qv-known-folders");
  const fs::path home = tmp.path / "home";
  for (const char* name : {"Desktop", "Documents", "Downloads", "Pictures", "Bilder"}) fs::create_directories(home / name);
  struct Case {
    const char* name;
    const char* user_dirs;  // the file's text, or null for no file
    std::vector<std::string> want;  // id=path under the home folder
  } cases[] = {
      {"no file", nullptr, {"desktop=Desktop", "documents=Documents", "downloads=Downloads", "pictures=Pictures"}},
      {"a file naming one", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       {"desktop=Desktop", "documents=Documents", "downloads=Downloads", "pictures=Bilder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One configuration folder throughout: the system library keeps the first one it was given.
    const fs::path config = tmp.path / "config";
    fs::create_directories(config);
    fs::remove(config / "user-dirs.dirs");
    if (c.user_dirs) std::ofstream(config / "user-dirs.dirs") << c.user_dirs;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    g_reload_user_special_dirs_cache();
    std::vector<std::string> got;
    for (const auto& root : known_folders()) {
      EXPECT_EQ(root.kind, PcRootEntry::Kind::Known);
      got.push_back(root.id + "=" + root.path.lexically_relative(home).string());
    }
    EXPECT_EQ(got, c.want);
  }
}

// A drive's id is the first segment of every PC path under it: one valid segment whatever its mount point
// holds, and no two mount points share one.
TEST(MountedVolumes, EachDriveIsNamedByOnePathSegment) {
  struct Case {
    const char* point;  // as the mount table writes it
    const char* id;
    const char* label;
  };
  const Case cases[] = {
      {"/", "disk", "로컬 디스크 (/)"},
      {"/home", "disk-home", "home (/home)"},
      {"/media/usb", "disk-media%2Fusb", "usb (/media/usb)"},
      {"/media/usb-2", "disk-media%2Fusb-2", "usb-2 (/media/usb-2)"},
      {"/media/usb%2F2", "disk-media%2Fusb%252F2", "usb%2F2 (/media/usb%2F2)"},
      {"/mnt/c:", "disk-mnt%2Fc%3A", "c: (/mnt/c:)"},
      {"/mnt/back\\134slash", "disk-mnt%2Fback%5Cslash", "back\\slash (/mnt/back\\slash)"},
      {"/mnt/..", "disk-mnt%2F..", ".. (/mnt/..)"},
      // A mount point whose name is not UTF-8: the id spells out each byte that is not, the label shows
      // the replacement character, so both travel as text and the id finds the drive again.
      {"/media/disk\xff", "disk-media%2Fdisk%FF", "disk\xEF\xBF\xBD (/media/disk\xEF\xBF\xBD)"},
      {"/media/\xed\xa0\x80\xec\x9c\xa0", "disk-media%2F%ED%A0%80\xec\x9c\xa0",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xec\x9c\xa0 (/media/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xec\x9c\xa0)"},
  };
  std::string table;
  for (const Case& c : cases) table += std::string("/dev/sda1 ") + c.point + " ext4 rw 0 0\n";
  table += "proc /proc proc rw 0 0\n";
  const auto volumes = mounted_volumes(table);
  ASSERT_EQ(volumes.size(), std::size(cases));
  std::set<std::string> ids;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE(cases[i].point);
    EXPECT_EQ(volumes[i].id, cases[i].id);
    EXPECT_EQ(volumes[i].label, cases[i].label);
    EXPECT_EQ(volumes[i].kind, PcRootEntry::Kind::Volume);
    EXPECT_TRUE(validation::is_valid_relative_path(volumes[i].id, false));
    EXPECT_EQ(volumes[i].id.find('/'), std::string::npos);
    EXPECT_TRUE(ids.insert(volumes[i].id).second);
    EXPECT_TRUE(text::is_valid_utf8(volumes[i].id));
    EXPECT_TRUE(text::is_valid_utf8(volumes[i].label));
  }
  // the known folders' ids are never a drive's
  for (const char* known : {"desktop", "documents", "downloads", "pictures", "music", "videos"}) EXPECT_FALSE(ids.contains(known));
}

}  // namespace
}  // namespace qv::shell
