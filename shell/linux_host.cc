/*
 * Gives the core its view of the desktop: folder and drive roots come from GLib and the mount
 * table, addresses are opened through GIO, and dialogs, window pictures and updates are passed on
 * to objects set from outside. One mutex guards the pointers to those objects and is released
 * before a call goes into them, so a dialog that stays open does not hold up other callers. While
 * such an object is unset, the calls that depend on it do nothing or report that there is no
 * result.
 */
#include "shell/linux_host.h"

#include <gio/gio.h>
#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "core/sharing/sharing_feature.h"
#include "platform/text/utf8.h"
#include "shell/updater.h"

namespace qv::shell {

namespace {

// The order of the rows is the order in which known_folders lists its entries, and `id` is the key
// xdg_folder searches by.
struct KnownFolder {
  const char* id;
  const char* label;
  GUserDirectory dir;
  const char* home_name;  // the folder under the home folder when the user folders file names none
};
constexpr KnownFolder kKnownFolders[] = {
    {"desktop", "바탕 화면", G_USER_DIRECTORY_DESKTOP, "Desktop"},
    {"documents", "문서", G_USER_DIRECTORY_DOCUMENTS, "Documents"},
    {"downloads", "다운로드", G_USER_DIRECTORY_DOWNLOAD, "Downloads"},
    {"pictures", "사진", G_USER_DIRECTORY_PICTURES, "Pictures"},
    {"music", "음악", G_USER_DIRECTORY_MUSIC, "Music"},
    {"videos", "동영상", G_USER_DIRECTORY_VIDEOS, "Videos"},
};

// The user's folder as ~/.config/user-dirs.dirs names it; a folder the file does not name (or a machine
// without the file) has its usual place in the home folder, as other programs find it.
std::optional<std::filesystem::path> xdg_folder(const std::string& id) {
  for (const auto& k : kKnownFolders) {
    if (id != k.id) continue;
    if (const char* p = g_get_user_special_dir(k.dir)) return std::filesystem::path(p);
    const char* home = std::getenv("HOME");
    // A HOME that is unset or not absolute is passed over for the folder GLib reports; when that
    // is not absolute either, there is no fallback path.
    if (home == nullptr || *home != '/') home = g_get_home_dir();
    if (home == nullptr || *home != '/') return std::nullopt;
    return std::filesystem::path(home) / k.home_name;
  }
  return std::nullopt;
}

// Mount-table fields escape blanks, tabs, line breaks and backslashes as octal.
std::string unescape_mount(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape is a backslash and three digits: "/media/My\040Disk" becomes "/media/My Disk",
    // since octal 040 is 32, a blank. A backslash with fewer than three characters after it is
    // copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The id of a mounted drive: the first segment of every PC path under it, so it holds no "/", "\\" or ":".
// "/" is "disk"; another mount point is "disk-" and its path without the leading slash, with "%", "/", "\\"
// and ":" written as "%" and two hex digits, so two mount points never share an id.
std::string volume_id(const std::string& point) {
  std::string out = "disk";
  if (point == "/") return out;
  out += '-';
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = point.starts_with('/') ? 1 : 0; i < point.size(); ++i) {
    const auto c = static_cast<unsigned char>(point[i]);
    char32_t ch = 0;
    const std::size_t n = c < 0x80 ? 1 : text::decode_utf8(point, i, ch);
    // Escaping the percent sign as well keeps ids apart: "/mnt/a" gives "disk-mnt%2Fa", while a
    // mount point "/mnt%2Fa" gives "disk-mnt%252Fa".
    if (c == '%' || c == '/' || c == '\\' || c == ':' || n == 0) {
      // and a byte that is not part of a UTF-8 character, so that the id is text
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.append(point, i, n);
      // The loop adds one more, so a three-byte character moves `i` by 2 here and by 1 there, onto
      // the next character's first byte.
      i += n - 1;
    }
  }
  return out;
}

}  // namespace

std::string strip_leading_dots(std::string_view extension) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  return std::string(extension);
}

std::vector<PcRootEntry> known_folders(
    const std::function<std::optional<std::filesystem::path>(const std::string& id)>& lookup) {
  std::vector<PcRootEntry> out;
  for (const auto& k : kKnownFolders) {
    auto path = lookup ? lookup(k.id) : xdg_folder(k.id);
    // With an error_code, is_directory reports a failed check as false instead of throwing, so a
    // folder that cannot be examined is left out like a missing one.
    std::error_code ec;
    if (!path || path->empty() || !std::filesystem::is_directory(*path, ec)) continue;
    out.push_back(PcRootEntry{k.id, k.label, *path, PcRootEntry::Kind::Known});
  }
  return out;
}

std::vector<PcRootEntry> mounted_volumes(const std::optional<std::string>& mounts) {
  // A given text is used even when it is empty; only an absent one makes the function read the
  // live table. If that file cannot be read, the text stays empty and no drives are listed.
  std::string text = mounts ? *mounts : std::string();
  if (!mounts) {
    std::ifstream in("/proc/self/mounts");
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  // This is a list of what is let through: a type that is not in it, such as tmpfs or proc, is
  // dropped, so support for another file system starts with its name here.
  static const std::set<std::string> kUserTypes = {"ext2", "ext3",  "ext4",  "xfs",   "btrfs", "vfat", "exfat",
                                                   "ntfs", "ntfs3", "fuseblk", "f2fs", "hfsplus", "iso9660", "udf",
                                                   "zfs",  "nfs",   "nfs4",  "cifs", "smb3"};
  std::vector<PcRootEntry> out;
  std::set<std::string> seen;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string device, point, type;
    if (!(f >> device >> point >> type)) continue;
    if (!kUserTypes.count(type)) continue;
    // Unescaping has to follow the split into fields, because a decoded blank would end the mount
    // point early. It comes before the checks below so that they, the id and the path all see the
    // real mount point.
    point = unescape_mount(point);
    // The system's own places are not drives a person browses.
    if (point.starts_with("/boot") || point.starts_with("/snap") || point.starts_with("/var/") || point == "/var")
      continue;
    // When several lines name the same mount point, the first accepted one stands for all of them,
    // which keeps the ids in the result unique.
    if (!seen.insert(point).second) continue;
    std::string name = point == "/" ? std::string("로컬 디스크") : std::filesystem::path(point).filename().string();
    if (name.empty()) name = "로컬 디스크";
    // "/media/usb" gives the id "disk-media%2Fusb" and the label "usb (/media/usb)". Only the
    // label is made valid UTF-8; the path keeps its original bytes, because changed ones would
    // name a different place.
    out.push_back(PcRootEntry{volume_id(point), text::to_valid_utf8(name + " (" + point + ")"), point,
                              PcRootEntry::Kind::Volume});
  }
  return out;
}

core::HostFeatures LinuxHost::features() const {
  core::HostFeatures f;
  f.pick_folder = true;
  // The roots are gathered anew on each call, from the disk and the mount table, and before the
  // lock is taken, so that file access does not happen under the mutex.
  f.pc_files = !pc_roots().empty();
  f.app_badges = true;
  {
    std::lock_guard lock(mu_);
    f.web_view = web_ != nullptr;
  }
  return f;
}

void LinuxHost::set_web_host(std::shared_ptr<core::WebHost> web) {
  std::lock_guard lock(mu_);
  web_ = std::move(web);
}

// The pointer carries no ownership, so the web host must not be replaced while a caller still uses
// it.
core::WebHost* LinuxHost::web_host() {
  std::lock_guard lock(mu_);
  return web_.get();
}

std::optional<core::CapturedWindowImage> LinuxHost::capture_window_image(const std::string& window_id,
                                                                      const layout::Rect& bounds, bool web_view) {
  if (bounds.width == 0 || bounds.height == 0) return std::nullopt;
  core::WebHost* web = web_host();
  if (!web) return std::nullopt;
  std::string png;
  std::optional<sharing::ImageRegion> crop;
  if (web_view) {
    // The answer has two layers, and both must hold a value: a call without a result and a result
    // without a picture both end as none.
    auto shot = web->capture_web_view(window_id);
    if (!shot || !*shot) return std::nullopt;
    png = std::move(**shot);
  } else {
    auto shot = web->capture_shell();
    if (!shot || !*shot || (*shot)->png.empty()) return std::nullopt;
    png = std::move((*shot)->png);
    // The shell's picture shows more than the one window, so it alone gets a crop; a hosted view's
    // picture is passed on whole. The crop carries the scale of this very shot along with the
    // bounds.
    crop = sharing::ImageRegion{bounds.x, bounds.y, bounds.width, bounds.height, (*shot)->scale};
  }
  auto image = sharing::normalize_share_image(png, crop);
  if (!image) return std::nullopt;
  return core::CapturedWindowImage{std::move(image->png), image->width, image->height};
}

std::vector<PcRootEntry> LinuxHost::pc_roots() const {
  auto roots = known_folders();
  auto volumes = mounted_volumes();
  roots.insert(roots.end(), volumes.begin(), volumes.end());
  return roots;
}

void LinuxHost::set_updater(Updater* updater) {
  std::lock_guard lock(mu_);
  updater_ = updater;
}

bool LinuxHost::has_updater() const {
  std::lock_guard lock(mu_);
  return updater_ != nullptr;
}

Result<void, std::string> LinuxHost::install_update_and_restart() {
  Updater* u = nullptr;
  {
    std::lock_guard lock(mu_);
    // Only the pointer is copied under the lock, so the updater must stay alive until the
    // installation call returns.
    u = updater_;
  }
  if (!u) return Err(std::string("no updater"));
  return u->install_and_restart();
}

void LinuxHost::set_dialogs(std::shared_ptr<Dialogs> dialogs) {
  std::lock_guard lock(mu_);
  dialogs_ = std::move(dialogs);
}

// Callers get a shared copy, so dialogs that are replaced or cleared during a call live on until
// that call lets go of them.
std::shared_ptr<Dialogs> LinuxHost::dialogs() const {
  std::lock_guard lock(mu_);
  return dialogs_;
}

void LinuxHost::set_window_theme(core_request::ShellTheme theme) {
  if (auto d = dialogs()) d->set_theme(static_cast<int>(theme));
}

Result<void, core::ShellHost::OpenFailure> LinuxHost::open_url(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return Ok();
  OpenFailure f;
  // GLib error codes have a meaning only within their domain, so both are compared. The message is
  // taken over before g_error_free releases it.
  f.not_found = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED;
  f.text = error ? error->message : "the address could not be opened";
  if (error) g_error_free(error);
  return Err(std::move(f));
}

std::optional<std::filesystem::path> LinuxHost::pick_folder() {
  // With this variable set no dialog opens and its value is the answer. folder_dialog_on_page
  // tests the same variable, so the two must change together.
  if (const char* e2e = std::getenv("QUORVELLANTA_E2E_PICK_FOLDER")) return std::filesystem::path(e2e);
  if (auto d = dialogs()) return d->pick_folder();
  return std::nullopt;
}

bool LinuxHost::folder_dialog_on_page() const {
  return std::getenv("QUORVELLANTA_E2E_PICK_FOLDER") == nullptr && dialogs() == nullptr;
}

bool LinuxHost::can_pick_files() const { return dialogs() != nullptr; }

std::optional<std::vector<std::filesystem::path>> LinuxHost::pick_files(const std::vector<FileFilter>& filters,
                                                                        bool multiple) {
  auto d = dialogs();
  if (!d) return std::nullopt;
  // The filters are copied because the caller's are const. The dots must go because
  // extension_pattern adds its own: ".png" would give "*..[pP][nN][gG]", which does not match
  // "a.png".
  std::vector<FileFilter> clean = filters;
  for (auto& f : clean)
    for (auto& e : f.extensions) e = strip_leading_dots(e);
  return d->pick_files(clean, multiple);
}

std::optional<std::filesystem::path> LinuxHost::pick_save_path(const std::string& suggested_name) {
  if (auto d = dialogs()) return d->pick_save_path(suggested_name);
  return std::nullopt;
}

}  // namespace qv::shell
