// The files the core reads from its folder when it starts: "state.json", "device.json", "link.json" and
// "sync.json". The first byte picks the file, the rest is its content; the other files of the folder
// hold readable content. Whatever the content, the loader answers without an error: either it reads
// the file and leaves it as it was, or it moves it aside whole (the copy holds every byte) with the
// reader's text; the other files are never touched.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/state_files/link_file.h"
#include "core/state_files/state_files.h"
#include "core/state_files/sync_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNames[] = {"state.json", "device.json", "link.json", "sync.json"};

// Readable content of each file, kept beside the one under test.
const std::map<std::string, std::string>& neighbours() {
  static const std::map<std::string, std::string> files = {
      {"state.json",
       R"({"format":1,"apps":[],"app_versions":[],"workspaces":[],"desktops":[],"windows":[],)"
       R"("desktop_shortcuts":[],"desktop_wallpapers":[],"preferences":{},"app_comments":[]})"},
      {"device.json", R"({"format":1})"},
      {"link.json", R"({"format":1,"server_url":"http://127.0.0.1:9","device_id":"dev-1","token":"plain"})"},
      {"sync.json", R"({"format":1,"device_id":"dev-1","merged":false,"pending":[]})"},
      {"notes.txt", "kept"},
  };
  return files;
}

// The folder of the files, removed when the fuzzer exits.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "qv-state-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % 4];
  std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fs::path& dir = folder();
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  for (const auto& [file, text] : neighbours())
    if (file != name) write_all(dir / file, text);
  write_all(dir / name, content);

  // Where the file went when it was moved aside (none when it stayed).
  std::optional<std::string> broken_reason;
  bool reported = true;
  if (name == "state.json") {
    auto loaded = qv::core::load_shared_state(dir, [](const std::string&) {});
    if (!loaded) fail("state.json: " + loaded.error().message);
    if (loaded->broken) broken_reason = loaded->broken->reason;
  } else if (name == "device.json") {
    auto loaded = qv::core::load_device_state(dir);
    if (!loaded) fail("device.json: " + loaded.error().message);
    if (loaded->broken) broken_reason = loaded->broken->reason;
  } else if (name == "link.json") {
    auto loaded = qv::core::load_link_json(dir);
    if (!loaded) fail("link.json: " + loaded.error().message);
    reported = false;  // its loader reports nothing but the file's absence
  } else {
    std::optional<qv::core::BrokenFile> broken;
    auto loaded = qv::core::load_sync_json(dir, std::string("dev-1"), &broken);
    if (!loaded) fail("sync.json: " + loaded.error().message);
    if (broken) broken_reason = broken->reason;
  }

  std::optional<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name + ".broken-")) {
      if (aside) fail(name + " was moved aside twice");
      aside = entry.path();
    }
  }
  if (aside) {
    if (fs::exists(dir / name)) fail(name + " was moved aside and is still there");
    if (read_all(*aside) != content) fail(name + " lost bytes when it was moved aside");
    if (reported && (!broken_reason || broken_reason->empty())) fail(name + " was moved aside without a reason");
  } else {
    if (broken_reason) fail(name + " was reported broken but not moved aside");
    if (read_all(dir / name) != content) fail(name + " changed while it was read");
  }
  for (const auto& [file, text] : neighbours())
    if (file != name && read_all(dir / file) != text) fail(file + " changed while " + name + " was read");
  return 0;
}
