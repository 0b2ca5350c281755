// Choosers by I/O error kind, path texts and export names, and the desktop shell's limits and envelopes.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "contract/error/path_text.h"
#include "contract/error/data_client.h"
#include "contract/error/desk.h"
#include "contract/error/file.h"
#include "contract/error/server_shell.h"

namespace qv {
namespace {

// ENOENT and ENOTDIR both count as not found, since a path also leads nowhere when one of its
// parent parts is not a folder. EACCES and ENOSPC stand for the remaining kinds.
const IoError kMissing = IoError::from_errno(ENOENT);
const IoError kMissingFolder = IoError::from_errno(ENOTDIR);
const IoError kDenied = IoError::from_errno(EACCES);
const IoError kFull = IoError::from_errno(ENOSPC);
// Made from a text instead of an errno, with the kind given outright. It shows that the choosers
// go by the error's kind and need no system error number.
const IoError kBuiltMissing = IoError::other("entry vanished", IoKind::NotFound);
// No kind is given here, and the choosers are expected to treat it like any general I/O failure.
const IoError kBuiltOther = IoError::other("stream closed");

struct IoCase {
  const char* name;
  IoError error;
  // Picks the side of each expectation row: true expects not_found_id with ErrorCode::NotFound,
  // false expects other_id with ErrorCode::Io.
  bool not_found;
};

const IoCase kIoCases[] = {
    {"missing file", kMissing, true},       {"missing folder part", kMissingFolder, true},
    {"access denied", kDenied, false},      {"disk full", kFull, false},
    {"built as not found", kBuiltMissing, true}, {"built as other", kBuiltOther, false},
};

// Every chooser: the not-found entry for the not-found kinds, the general one for every other kind, with the
// I/O error's text as the one detail line (or none where the entry drops it).
TEST(IoChoosersTest, NotFoundKindsChooseTheNotFoundEntry) {
  for (const auto& c : kIoCases) {
    SCOPED_TRACE(c.name);
    // Taken from the same error that the choosers receive, so the check holds for errno texts and
    // for hand-made texts alike.
    const std::vector<std::string> io_detail = {io_error_text(c.error)};
    struct Expect {
      CoreError got;
      const char* not_found_id;
      const char* other_id;
      // False for an entry that drops the I/O error's text; its details must then be empty
      // whatever the kind. Only the folder-pick row uses it.
      bool keeps_detail;
    };
    // Rebuilt for every I/O case, because each `got` is computed from that case's error. A new
    // chooser needs one row here and is then run against all the kinds in kIoCases.
    const Expect all[] = {
        {err_file_path_from_io("/d/a.txt", c.error), "FILE_PATH_NOT_FOUND", "FILE_PATH_IO", true},
        {err_file_access_root_from_io("/d", c.error), "FILE_ACCESS_ROOT_NOT_FOUND", "FILE_PATH_IO", true},
        {err_file_list_entry_from_io("/d", c.error), "FILE_LIST_ENTRY_NOT_FOUND", "FILE_LIST_ENTRY_IO", true},
        {err_file_client_export_temp_create_from_io("a.csv", c.error), "FILE_CLIENT_EXPORT_TEMP_CREATE_NOT_FOUND",
         "FILE_CLIENT_EXPORT_TEMP_CREATE_IO", true},
        {err_file_client_export_content_write_from_io("a.csv", c.error),
         "FILE_CLIENT_EXPORT_CONTENT_WRITE_NOT_FOUND", "FILE_CLIENT_EXPORT_CONTENT_WRITE_IO", true},
        {err_file_client_export_truncate_from_io("a.csv", c.error), "FILE_CLIENT_EXPORT_TRUNCATE_NOT_FOUND",
         "FILE_CLIENT_EXPORT_TRUNCATE_IO", true},
        {err_file_client_export_cancel_from_io("a.csv", c.error), "FILE_CLIENT_EXPORT_CANCEL_NOT_FOUND",
         "FILE_CLIENT_EXPORT_CANCEL_IO", true},
        {err_file_client_export_rename_from_io("a.csv", c.error), "FILE_CLIENT_EXPORT_RENAME_NOT_FOUND",
         "FILE_CLIENT_EXPORT_RENAME_IO", true},
        {desk_local_state_temp_write_error("/data/state.json", c.error), "DESK_LOCAL_STATE_TEMP_WRITE_NOT_FOUND",
         "DESK_LOCAL_STATE_TEMP_WRITE_FAILED", true},
        {desk_local_state_replace_error("/data/state.json", c.error), "DESK_LOCAL_STATE_REPLACE_NOT_FOUND",
         "DESK_LOCAL_STATE_REPLACE_FAILED", true},
        {desk_folder_pick_path_error(c.error), "DESK_FOLDER_PICK_PATH_NOT_FOUND", "DESK_FOLDER_PICK_PATH_READ_FAILED",
         false},
        {client_blob_io_error(ClientBlobStep::InputOpen, "k", c.error), "DATA_CLIENT_BLOB_INPUT_NOT_FOUND",
         "DATA_CLIENT_BLOB_INPUT_OPEN_FAILED", true},
        {client_blob_io_error(ClientBlobStep::TempCreate, "k", c.error), "DATA_CLIENT_BLOB_TEMP_NOT_FOUND",
         "DATA_CLIENT_BLOB_TEMP_CREATE_FAILED", true},
        {client_blob_io_error(ClientBlobStep::Copy, "k", c.error), "DATA_CLIENT_BLOB_COPY_NOT_FOUND",
         "DATA_CLIENT_BLOB_COPY_FAILED", true},
        {client_blob_io_error(ClientBlobStep::Rename, "k", c.error), "DATA_CLIENT_BLOB_RENAME_NOT_FOUND",
         "DATA_CLIENT_BLOB_RENAME_FAILED", true},
    };
    for (const auto& e : all) {
      // The not-found id names the row in a failure message because it is unique in the table,
      // while the general id is not: FILE_PATH_IO serves both the path row and the access-root
      // row.
      SCOPED_TRACE(e.not_found_id);
      // For "disk full" and the export rename row, this expects FILE_CLIENT_EXPORT_RENAME_IO, code
      // Io, and the ENOSPC text as the single detail.
      EXPECT_EQ(e.got.id, c.not_found ? e.not_found_id : e.other_id);
      EXPECT_EQ(e.got.code, c.not_found ? ErrorCode::NotFound : ErrorCode::Io);
      EXPECT_EQ(e.got.details, e.keeps_detail ? io_detail : std::vector<std::string>{});
    }
  }
}

TEST(IoChoosersTest, PathNotFoundWithAndWithoutAnIoError) {
  const CoreError chosen = err_file_path_from_io("/home/u/a/b.txt", IoError::from_errno(ENOENT));
  EXPECT_EQ(chosen.message, "경로 /home/u/a/b.txt: 파일이나 상위 폴더를 찾을 수 없습니다. 파일 관리자에서 경로를 확인하세요.");
  EXPECT_EQ(chosen.details, std::vector<std::string>{"No such file or directory (os error 2)"});
  // Called directly, the entry has no I/O error to quote, so it carries no detail line.
  EXPECT_TRUE(err_file_path_not_found("/home/u/a/b.txt").details.empty());

  const CoreError root = err_file_access_root_from_io("/mnt/share", IoError::from_errno(ENOENT));
  EXPECT_EQ(root.message,
            "선택한 폴더를 찾을 수 없습니다. 옮겨졌거나 지워졌으면 폴더를 다시 고르거나 앱을 다시 여세요. 폴더: /mnt/share");
  // Only a vanished root has a message of its own. Any other failure uses the general path entry,
  // so the text speaks of a path and not of the chosen folder.
  const CoreError root_denied = err_file_access_root_from_io("/mnt/share", IoError::from_errno(EACCES));
  EXPECT_EQ(root_denied.message, "경로 /mnt/share: 위치 정보를 확인하지 못했습니다. 파일 관리자에서 열리는지 확인하세요.");
}

// The local-state pair names the folder when something vanished, and the file itself otherwise.
TEST(IoChoosersTest, LocalStateNamesFolderOrFile) {
  // The message must end in the parent, /data/qv, and not in the file's path: the write failed
  // because the folder to write into is missing.
  const CoreError vanished = desk_local_state_temp_write_error("/data/qv/state.json", IoError::from_errno(ENOENT));
  EXPECT_EQ(vanished.message,
            "쉘 데이터를 저장할 폴더가 없습니다. 폴더가 있는지 확인한 뒤 다시 시도하세요. 폴더: /data/qv");
  EXPECT_EQ(vanished.details, std::vector<std::string>{"No such file or directory (os error 2)"});

  // With access denied the folder is not reported as missing, so the full file path is shown. The
  // next check gives the same chooser a vanished entry and expects the folder instead.
  EXPECT_EQ(desk_local_state_replace_error("/data/qv/state.json", kDenied).message,
            "쉘 데이터 파일을 새 내용으로 바꾸지 못했습니다. 디스크 공간과 읽기 전용 여부를 확인한 뒤 다시 시도하세요. "
            "파일: /data/qv/state.json");
  EXPECT_EQ(desk_local_state_replace_error("/data/qv/state.json", kMissing).message,
            "쉘 데이터 파일을 바꿔 넣는 사이에 임시 파일이나 폴더가 사라졌습니다. 폴더가 있는지 확인한 뒤 다시 "
            "시도하세요. 폴더: /data/qv");
  // A file without a parent stands for its own folder.
  EXPECT_TRUE(desk_local_state_temp_write_error("state.json", kMissing).message.ends_with("폴더: state.json"));
}

TEST(PathTextTest, InvalidPartsShowAsReplacementCharacter) {
  // ED A0 80 would encode a surrogate, which UTF-8 forbids. ED cannot be followed by A0, so none
  // of the three bytes starts a valid sequence and each becomes its own U+FFFD (EF BF BD). E2 82
  // below is a valid start that breaks off, so it gives a single one.
  EXPECT_EQ(path_text("/home/u/\xED\xA0\x80x/a.txt"), "/home/u/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx/a.txt");
  // The literal is split before "b" because a hex escape takes every hex digit that follows;
  // "\xFFb" would be read as one number.
  EXPECT_EQ(path_text("/home/u/a\xFF" "b"), "/home/u/a\xEF\xBF\xBD" "b");
  // A truncated sequence is one part.
  EXPECT_EQ(path_text("/a\xE2\x82z"), "/a\xEF\xBF\xBDz");
  EXPECT_EQ(path_text("/사진/가.png"), "/사진/가.png");
  // The choosers must put paths through the same replacement, so that a message stays valid UTF-8
  // even for a file name that is not.
  const CoreError e = err_file_path_from_io("/d/\xFF.txt", kDenied);
  EXPECT_EQ(e.message, "경로 /d/\xEF\xBF\xBD.txt: 위치 정보를 확인하지 못했습니다. 파일 관리자에서 열리는지 확인하세요.");
}

TEST(ExportNameTest, LastComponentOrFallback) {
  // A trailing slash is ignored, so "out/" still gives "out". "..", "/" and the empty path have no
  // last component that names a file and give the fallback. A name with invalid UTF-8 gives the
  // fallback too, not replacement characters as in path_text.
  EXPECT_EQ(file_export_name("/home/u/보고서.csv"), "보고서.csv");
  EXPECT_EQ(file_export_name("/home/u/out/"), "out");
  EXPECT_EQ(file_export_name("/home/u/.."), "내보내는 파일");
  EXPECT_EQ(file_export_name("/"), "내보내는 파일");
  EXPECT_EQ(file_export_name(""), "내보내는 파일");
  EXPECT_EQ(file_export_name("/home/u/\xFF.csv"), "내보내는 파일");
  // The fallback must also read well inside a message, where it takes the place of the file name.
  EXPECT_EQ(err_file_client_export_rename_from_io(file_export_name("/"), kDenied).message,
            "파일 내보내는 파일: 완성한 파일을 저장 위치로 옮기지 못했습니다. 저장 위치와 디스크 공간을 확인한 뒤 다시 "
            "내보내세요.");
}

TEST(PcRootTest, DetailLinesByCase) {
  EXPECT_EQ(err_file_pc_root_empty_path().details, std::vector<std::string>{"pc_path: empty"});
  EXPECT_EQ(err_file_pc_root_missing("drive-d").details, std::vector<std::string>{"pc_root_id: drive-d"});
  // The root id comes first and the I/O text follows as a second line. Without an I/O error, as in
  // the check above, the id stands alone.
  EXPECT_EQ(err_file_pc_root_missing("documents", kMissing).details,
            (std::vector<std::string>{"pc_root_id: documents", "No such file or directory (os error 2)"}));
  EXPECT_EQ(err_file_pc_root_missing("documents").id, "FILE_PC_ROOT_NOT_FOUND");
}

TEST(SyncStateRemoveTest, MissingFileCountsAsDeleted) {
  // A file that is already gone leaves nothing to remove, so the not-found kind becomes success.
  // Other kinds must still surface, with the I/O text as detail.
  EXPECT_TRUE(sync_state_remove_error(kMissing).ok());
  const auto e = sync_state_remove_error(kDenied);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().id, "SERVER_LAYOUT_SYNC_STATE_REMOVE_FAILED");
  EXPECT_EQ(e.error().details, std::vector<std::string>{io_error_text(kDenied)});
}

// Limits pass at the limit and refuse one byte more, showing the limit as a byte size.
TEST(DeskLimitsTest, ExactLimitPassesOneMoreIsRefused) {
  // 1MB means 1024 * 1024 = 1048576 bytes. The message shows just the file name, app.json, without
  // its folder.
  EXPECT_TRUE(desk_app_import_size_error("/d/app.json", 1048576).ok());
  const auto import = desk_app_import_size_error("/d/app.json", 1048577);
  ASSERT_FALSE(import.ok());
  EXPECT_EQ(import.error().message, "앱 정의 파일 'app.json'이 1MB보다 큽니다. 앱 정의만 담은 JSON 파일을 골라 주세요.");

  // 20 * 1048576 = 20971520 bytes, shown as 20MB.
  EXPECT_TRUE(desk_wallpaper_size_error(20971520).ok());
  const auto wallpaper = desk_wallpaper_size_error(20971521);
  ASSERT_FALSE(wallpaper.ok());
  EXPECT_EQ(wallpaper.error().message, "배경 그림은 20MB까지 쓸 수 있습니다. 더 작은 그림을 고르세요.");

  // 64 * 1024 = 65536 bytes, shown as 64KB. The app id goes into the message, while the window id
  // goes into the details.
  EXPECT_TRUE(desk_window_state_size_error("notes", "w-1", 65536).ok());
  const auto state = desk_window_state_size_error("notes", "w-1", 65537);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().id, "DESK_WINDOW_STATE_TOO_LARGE");
  EXPECT_EQ(state.error().message,
            "앱 ID notes: 창 상태가 허용 크기 64KB보다 큽니다. 앱 정의나 앱 코드가 창 상태에 넣는 값을 줄이세요.");
  EXPECT_EQ(state.error().details, std::vector<std::string>{"window_id: w-1"});
}

TEST(DeskShortcutTest, PositionsMustFitUnsigned32Bits) {
  // Only the column is out of range, yet the message shows both values as they were given, with
  // the sign kept.
  const auto negative = desk_shortcut_position(-1, 2);
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error().message,
            "아이콘 위치 열 -1, 행 2은 사용할 수 없습니다. 0 이상의 위치로 다시 이동하세요.");
  // 4294967295 is 2^32 - 1, the largest value that fits. One more would wrap to 0 if it were
  // narrowed before the check, so the range has to be tested on the wider type, for column and row
  // separately.
  const auto max = desk_shortcut_position(4294967295, 0);
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->column, 4294967295u);
  EXPECT_FALSE(desk_shortcut_position(4294967296, 0).ok());
  EXPECT_FALSE(desk_shortcut_position(0, 4294967296).ok());
}

TEST(DeskUpdateTest, RestartByStatus) {
  // Of these statuses only Prepared lets the restart go on. Unsupported keeps an id of its own, so
  // it can be told apart from an update that is merely not ready.
  EXPECT_EQ(desk_update_restart_status_error(UpdateRestartStatus::Unsupported).error().id, "DESK_UPDATE_STATUS_UNAVAILABLE");
  EXPECT_TRUE(desk_update_restart_status_error(UpdateRestartStatus::Prepared).ok());
  EXPECT_EQ(desk_update_restart_status_error(UpdateRestartStatus::Other).error().id, "DESK_UPDATE_RESTART_NOT_READY");
}

}  // namespace
}  // namespace qv
