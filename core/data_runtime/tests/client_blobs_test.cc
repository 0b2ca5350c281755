// Client blobs against a real temporary folder: keys and prefixes, scopes, puts from bytes and from
// client files with the size limit, open, remove, list and file addresses; a put on a full disk.

#include <gtest/gtest.h>

#include <fstream>

#include "core/data_runtime/client_blobs.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/temp_dir.h"

namespace qv::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TestHost;

// Builds an app definition by joining text. The prefixes are pasted in as a ready JSON array,
// while id and scope go between quotes unescaped, so they must hold no quotes or backslashes.
std::string app_json(std::string_view id, std::string_view scope, std::string_view prefixes, bool process) {
  std::string s = R"({"id":")" + std::string(id) + R"(","name":"n","requires":{"blocks":36},
    "client":{"runtime":"javascript","entry":{"id":"main","version":1},
              "device_storage":{"prefixes":)" + std::string(prefixes) + R"(,"scope":")" + std::string(scope) + "\"}";
  if (process) s += R"(,"process_permissions":["p"])";
  s += R"(},"ui":{"type":"text","value":"x"}})";
  return s;
}

class ClientBlobs : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<TestHost>("", root);
    // Four kinds of app: storage shared by the app's windows, storage per window with a process
    // permission, storage that declares no prefix, and no client section at all. The window names
    // used in the tests follow from these.
    host->add_app(app_json("shared", "app", R"(["media/"])", false));
    host->add_app(app_json("own", "window", R"(["media/", "x"])", true));
    host->add_app(app_json("none", "app", "[]", false));
    host->add_app(R"({"id":"plain","name":"n","requires":{"blocks":36},"ui":{"type":"text","value":"x"}})");
    host->open_window("s1", "shared");
    host->open_window("s2", "shared");
    host->open_window("o1", "own");
    host->open_window("o2", "own");
    host->open_window("n1", "none");
    host->open_window("p1", "plain");
  }
  std::string id_of(const CoreError& e) { return e.id.value_or(""); }
  // Finds what an unfinished put would leave behind, by the start of the file name, anywhere below
  // the state folder. That folder must exist, or the iterator throws.
  std::vector<fs::path> temp_files() {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(root / "state")) {
      if (e.path().filename().string().starts_with(".quorvellanta-")) out.push_back(e.path());
    }
    return out;
  }

  // Declared before root and host because members are built in this order: root copies the
  // folder's path, and the host goes away before the folder does.
  qv::test_support::TempDir folder{"qv-runtime-blobs"};
  fs::path root = folder.path;
  std::unique_ptr<TestHost> host;
};

TEST_F(ClientBlobs, KeysMustBeRelativeAndBeginWithADeclaredPrefix) {
  // The form of a key is judged before its prefix: /a has no declared prefix either, yet the
  // answer is the invalid key and not the denied prefix.
  for (std::string_view key : {"a/../b", "./a", "a\\b", "C:x", "/a", "", "media/..", "media/./x"}) {
    EXPECT_FALSE(is_valid_blob_key(key)) << key;
    EXPECT_EQ(id_of(client_blob_put(*host, "s1", key, std::nullopt, "x").error()), "DATA_CLIENT_BLOB_KEY_INVALID") << key;
  }
  // An empty part in the middle is allowed, unlike a leading slash or a part that is one or two
  // dots.
  EXPECT_TRUE(is_valid_blob_key("a//b"));
  EXPECT_TRUE(is_valid_blob_key("media/x.png"));
  auto denied = client_blob_put(*host, "s1", "other/x.png", std::nullopt, "x").error();
  EXPECT_EQ(id_of(denied), "DATA_CLIENT_BLOB_PREFIX_DENIED");
  EXPECT_EQ(denied.message,
            "보관 키 other/x.png: 앱 shared에 허용되지 않은 파일 위치입니다. 앱 정의 client.device_storage.prefixes에 더하거나 "
            "허용된 접두어로 시작하는 키를 쓰세요.");
  // An empty prefix list declares storage but permits no key, which is a different error from an
  // app that declares no storage.
  EXPECT_EQ(id_of(client_blob_put(*host, "n1", "media/x", std::nullopt, "x").error()), "DATA_CLIENT_BLOB_PREFIX_DENIED");
  EXPECT_EQ(id_of(client_blob_put(*host, "p1", "media/x", std::nullopt, "x").error()),
            "DATA_CLIENT_BLOB_STORAGE_NOT_DECLARED");
  auto gone = client_blob_put(*host, "zz", "media/x", std::nullopt, "x").error();
  EXPECT_EQ(id_of(gone), "DATA_CLIENT_BLOB_WINDOW_NOT_FOUND");
  EXPECT_EQ(gone.details, std::vector<std::string>{"window: zz"});
  // The content comes either from a client file or from bytes; giving neither or both is refused.
  EXPECT_EQ(id_of(client_blob_put(*host, "s1", "media/x", std::nullopt, std::nullopt).error()),
            "DATA_CLIENT_BLOB_INPUT_INVALID");
  EXPECT_EQ(id_of(client_blob_put(*host, "s1", "media/x", "f", "x").error()), "DATA_CLIENT_BLOB_INPUT_INVALID");
}

// A key holding a NUL character names no file of its own (the system reads a name up to its first NUL):
// it is refused, and the blob whose key is the part before the NUL keeps its content.
TEST_F(ClientBlobs, AKeyWithANulCharacterIsRefusedAndTouchesNoOtherBlob) {
  ASSERT_TRUE(client_blob_put(*host, "s1", "media/x", std::nullopt, "one"));
  // The lengths are given because a string built from a plain literal would end at its first NUL
  // and test nothing.
  for (std::string key : {std::string("media/x\0.png", 13), std::string("media/x\0", 8), std::string("media/\0x", 8)}) {
    SCOPED_TRACE(key.size());
    EXPECT_FALSE(is_valid_blob_key(key));
    auto put = client_blob_put(*host, "s1", key, std::nullopt, "two");
    ASSERT_FALSE(put);
    EXPECT_EQ(id_of(put.error()), "DATA_CLIENT_BLOB_KEY_INVALID");
    auto opened = client_blob_open(*host, "s1", key);
    ASSERT_FALSE(opened);
    EXPECT_EQ(id_of(opened.error()), "DATA_CLIENT_BLOB_KEY_INVALID");
  }
  std::ifstream in(root / "state" / "client-blobs" / "shared" / "media" / "x");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "one");
}

TEST_F(ClientBlobs, AppScopeSharesWindowScopeSeparatesAndListsSortKeys) {
  ASSERT_TRUE(client_blob_put(*host, "s1", "media/x.png", std::nullopt, "one"));
  EXPECT_TRUE(fs::exists(root / "state" / "client-blobs" / "shared" / "media" / "x.png"));
  auto opened = client_blob_open(*host, "s2", "media/x.png");
  // Two checks in one: the call did not fail, and a blob was found. A key that was never stored
  // passes the first and not the second.
  ASSERT_TRUE(opened && *opened) << "app scope: windows share blobs";
  EXPECT_FALSE(*client_blob_open(*host, "s2", "media/none.png")) << "never stored: null, not an error";

  ASSERT_TRUE(client_blob_put(*host, "o1", "media/x.png", std::nullopt, "mine"));
  EXPECT_FALSE(*client_blob_open(*host, "o2", "media/x.png")) << "window scope: each window its own";
  fs::path folder = client_blobs_dir(root / "state", "own", "o1");
  // The folder above the window's own has a name of fixed length, not the readable app id that app
  // scope uses.
  EXPECT_EQ(folder.parent_path().filename().string().size(), 64u);
  EXPECT_TRUE(fs::exists(folder / "media" / "x.png"));

  EXPECT_EQ(*client_blob_list(*host, "s1", "media/"), std::vector<std::string>{"media/x.png"});
  EXPECT_TRUE(client_blob_list(*host, "o2", "media/")->empty()) << "before anything was stored";
  // Stored in a subfolder after x.png, yet expected first in the list, which shows both the
  // descent into folders and the sorting.
  ASSERT_TRUE(client_blob_put(*host, "s1", "media/a/b.png", std::nullopt, "b"));
  ASSERT_TRUE(client_blob_put(*host, "s1", "media/x.png", std::nullopt, "replaced"));
  // The link points at the root, which holds the state folder itself. Following it would list
  // files that are not blobs and lead back to the link, so the list has to leave it out.
  fs::create_symlink(root, root / "state" / "client-blobs" / "shared" / "media" / "link");
  EXPECT_EQ(*client_blob_list(*host, "s1", "media/"), (std::vector<std::string>{"media/a/b.png", "media/x.png"}));
  // An empty prefix does not mean everything; it is refused like an empty key.
  EXPECT_EQ(id_of(client_blob_list(*host, "s1", "").error()), "DATA_CLIENT_BLOB_KEY_INVALID");
  std::ifstream in(root / "state" / "client-blobs" / "shared" / "media" / "x.png");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "replaced");

  ASSERT_TRUE(client_blob_remove(*host, "s1", "media/x.png"));
  // Removing a key that was never stored succeeds, so a caller may repeat a remove.
  ASSERT_TRUE(client_blob_remove(*host, "s1", "media/never.png"));
  EXPECT_EQ(*client_blob_list(*host, "s1", "media/"), std::vector<std::string>{"media/a/b.png"});
  EXPECT_TRUE(temp_files().empty());

  remove_window_blobs(root / "state", "own", "o1");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ClientBlobs, PutsFromClientFilesStopAtTheSizeLimit) {
  // The limit is 512 MiB; the same copy is run here with a limit of 100 KiB.
  constexpr std::uint64_t kLimit = 100 * 1024;
  fs::path source = root / "input.bin";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the put reads it.
  std::ofstream(source, std::ios::binary) << std::string(kLimit, 'x');
  host->give_client_file("s1", "f1", source);
  // A file of exactly the limit, 102400 bytes, is accepted; the comparison is inclusive.
  ASSERT_TRUE(client_blob_put(*host, "s1", "media/big", "f1", std::nullopt, kLimit));
  EXPECT_EQ(fs::file_size(root / "state" / "client-blobs" / "shared" / "media" / "big"), kLimit);

  // One byte more, 102401, behind the same file handle: what counts is the size at the time of the
  // put, not when the file was given.
  fs::resize_file(source, kLimit + 1);
  auto too_large = client_blob_put(*host, "s1", "media/bigger", "f1", std::nullopt, kLimit).error();
  EXPECT_EQ(id_of(too_large), "DATA_CLIENT_BLOB_TOO_LARGE");
  // The text names 512MB whatever limit is passed in, so it does not follow the small limit used
  // here.
  EXPECT_EQ(too_large.message, "보관 키 media/bigger에 넣을 파일이 허용 크기 512MB보다 큽니다. 더 작은 파일을 선택하세요.");
  EXPECT_FALSE(fs::exists(root / "state" / "client-blobs" / "shared" / "media" / "bigger"));
  EXPECT_TRUE(temp_files().empty()) << "no temporary file is left";
  // The handle f1 was given to s1. Another window of the same app may share its blobs but not its
  // client files.
  EXPECT_EQ(id_of(client_blob_put(*host, "s2", "media/x", "f1", std::nullopt).error()), "FILE_CLIENT_INPUT_NOT_OWNED");
  host->give_client_file("s1", "gone", root / "missing.bin");
  EXPECT_EQ(id_of(client_blob_put(*host, "s1", "media/x", "gone", std::nullopt).error()), "DATA_CLIENT_BLOB_INPUT_NOT_FOUND");
  // The limit holds for content passed as bytes as well, not only for files.
  EXPECT_EQ(id_of(client_blob_put(*host, "s1", "media/b", std::nullopt, std::string(kLimit + 1, 'y'), kLimit).error()),
            "DATA_CLIENT_BLOB_TOO_LARGE");
}

TEST_F(ClientBlobs, FileAddressesNeedWindowScopeAndARegularFile) {
  ASSERT_TRUE(client_blob_put(*host, "o1", "media/clip one.mp4", std::nullopt, "v"));
  auto uri = blob_file_uri(*host, "o1", "media/clip one.mp4");
  ASSERT_TRUE(uri) << uri.error().message;
  EXPECT_TRUE(uri->starts_with("file:///"));
  EXPECT_TRUE(uri->ends_with("/media/clip%20one.mp4"));
  // Storing a blob below media/sub makes that path a folder, which then has no file address.
  ASSERT_TRUE(client_blob_put(*host, "o1", "media/sub/f", std::nullopt, "v"));
  EXPECT_EQ(id_of(blob_file_uri(*host, "o1", "media/sub").error()), "PROCESS_FILE_URI_BLOB_NOT_FOUND") << "a folder";
  // This blob was never stored either, but the answer is about the permission that the app does
  // not declare.
  EXPECT_EQ(id_of(blob_file_uri(*host, "s1", "media/x").error()), "PROCESS_FILE_URI_CLIENT_PERMISSION_UNDECLARED");
}

// A put that finds the disk full answers the system's reason, and the blob stored before keeps its bytes
// with no temporary file left beside it.
TEST_F(ClientBlobs, APutOnAFullDiskKeepsTheStoredBlob) {
  const fs::path blob = root / "state" / "client-blobs" / "shared" / "media" / "x.png";
  // The body reports through the text it returns, and the checks are made on that text afterwards.
  // Its early returns do not begin with an error id, so the first check below catches them.
  auto run = test_support::run_on_small_disk(root, 256 * 1024, [&]() -> std::string {
    if (!client_blob_put(*host, "s1", "media/x.png", std::nullopt, "old")) return "the first put failed";
    // The filler lies outside the state folder, so temp_files does not look at it.
    if (!test_support::fill_disk(root / "filler")) return "the disk did not fill";
    auto put = client_blob_put(*host, "s1", "media/x.png", std::nullopt, std::string(64 * 1024, 'n'));
    if (put) return "the put on a full disk went through";
    std::ifstream in(blob, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), {});
    // Joins error id, kept content, number of temporary files, details and message with bars. The
    // part |old|0| thus proves in one search that the old bytes stayed and nothing was left over.
    std::string out = id_of(put.error()) + "|" + kept + "|" + std::to_string(temp_files().size()) + "|";
    for (const auto& d : put.error().details) out += d + ";";
    return out + put.error().message;
  });
  // A machine that cannot provide the small disk skips the test; a disk that was provided but went
  // wrong fails it below.
  if (!run.started) GTEST_SKIP() << "no small disk can be mounted here";
  ASSERT_TRUE(run.ok()) << run.text;
  EXPECT_EQ(run.text.rfind("DATA_CLIENT_BLOB_", 0), 0u) << run.text;
  EXPECT_NE(run.text.find("|old|0|"), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("No space left on device"), std::string::npos) << run.text;
}

}  // namespace
}  // namespace qv::runtime
