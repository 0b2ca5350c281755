// Errors of failed file steps: the outcome chosen by the I/O error (a taken name only where a step creates
// something, busy only for a system error), the item the message shows, the one detail line; and the
// blob read errors of media loads.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "core/data_runtime/file_errors.h"

namespace qv::runtime {
namespace {

using Helper = std::function<CoreError(IoError)>;

// One failing file step and the error expected from it. The ids of its other outcomes are the
// prefix plus "_NOT_FOUND", "_BUSY" or "_IO".
struct Step {
  const char* prefix;
  const char* taken;  // the NAME_TAKEN id, or null where the step has none
  std::string item;   // what the message shows
  Helper helper;
};

// Each helper is wrapped with a fixed item, so the tests can pass the same I/O error through all
// of them. Only the two steps that make a new name, creating a folder and opening a new file, have
// a taken id; writing content, renaming, moving and copying have null there.
std::vector<Step> steps() {
  return {
      {"FILE_CREATE_FOLDER_CREATE", "FILE_CREATE_FOLDER_NAME_TAKEN", "새 폴더",
       [](IoError e) { return create_folder_io_failure("새 폴더", std::move(e)); }},
      {"FILE_SAVE_WRITE", nullptr, "docs/a.md", [](IoError e) { return save_write_io_failure("docs/a.md", std::move(e)); }},
      {"FILE_CREATE_FILE_OPEN", "FILE_CREATE_FILE_NAME_TAKEN", "docs/b.md",
       [](IoError e) { return create_file_open_io_failure("docs/b.md", std::move(e)); }},
      {"FILE_CREATE_FILE_CONTENT_WRITE", nullptr, "docs/b.md",
       [](IoError e) { return create_file_content_io_failure("docs/b.md", std::move(e)); }},
      {"FILE_RENAME_APPLY", nullptr, "old.txt", [](IoError e) { return rename_apply_io_failure("old.txt", std::move(e)); }},
      {"FILE_MOVE_APPLY", nullptr, "x/y", [](IoError e) { return move_apply_io_failure("x/y", std::move(e)); }},
      {"FILE_COPY_ENTRY_READ_ITEM", nullptr, "/home/u/src/sub",
       [](IoError e) { return copy_read_item_io_failure("/home/u/src/sub", std::move(e)); }},
      {"FILE_COPY_ENTRY_WRITE_FILE", nullptr, "/home/u/dst/f.bin",
       [](IoError e) { return copy_write_file_io_failure("/home/u/dst/f.bin", std::move(e)); }},
  };
}

// Runs each of the 8 steps against each of the 9 errors, 72 pairs in all, and works out the
// expected id, code and details from the two tables instead of listing them pair by pair.
TEST(FileErrors, TheIoErrorChoosesTheOutcomeOfEveryStep) {
  // The outcome a case leads to before the step is considered. Busy needs a system code: EBUSY
  // gives it, while an error made with IoKind::Busy counts as plain I/O. Not found and taken are
  // recognised either way.
  enum Outcome { NotFound, Busy, Io, Taken };
  struct Case {
    const char* name;
    IoError error;
    Outcome outcome;
  } cases[] = {
      {"missing file", IoError::from_errno(ENOENT), NotFound},
      {"missing folder on the way", IoError::from_errno(ENOTDIR), NotFound},
      {"made as not found", IoError::other("gone", IoKind::NotFound), NotFound},
      {"held by another program", IoError::from_errno(EBUSY), Busy},
      {"busy without a system code", IoError::other("locked", IoKind::Busy), Io},
      {"access denied", IoError::from_errno(EACCES), Io},
      {"disk full", IoError::from_errno(ENOSPC), Io},
      {"name taken", IoError::from_errno(EEXIST), Taken},
      {"made as taken", IoError::other("exists", IoKind::AlreadyExists), Taken},
  };
  for (const Step& step : steps()) {
    for (const Case& c : cases) {
      // The pair is named in a failure's output, since the checks below are the same lines for all
      // pairs.
      SCOPED_TRACE(std::string(step.prefix) + " / " + c.name);
      CoreError e = step.helper(c.error);
      // The step has a say only here. EEXIST gives FILE_CREATE_FOLDER_NAME_TAKEN with Conflict
      // when creating a folder, but FILE_SAVE_WRITE_IO with Io when saving.
      const bool taken = c.outcome == Taken && step.taken != nullptr;
      std::string id = taken ? step.taken : step.prefix;
      ErrorCode code = ErrorCode::Io;
      if (!taken) {
        switch (c.outcome) {
          case NotFound: id += "_NOT_FOUND", code = ErrorCode::NotFound; break;
          case Busy: id += "_BUSY", code = ErrorCode::FileBusy; break;
          default: id += "_IO"; break;  // a taken name where the step creates nothing is an I/O failure
        }
      } else {
        code = ErrorCode::Conflict;
      }
      EXPECT_EQ(e.id, id);
      EXPECT_EQ(e.code, code);
      // The space before the item and the colon after it make sure the item stands whole in the
      // message, not as a piece of a longer path.
      EXPECT_NE(e.message.find(" " + step.item + ": "), std::string::npos) << e.message;
      // A taken name is explained fully by its message, so it has no details. Every other outcome
      // carries the I/O error's text as its single detail line.
      if (taken) {
        EXPECT_TRUE(e.details.empty());
      } else {
        EXPECT_EQ(e.details, std::vector<std::string>{io_error_text(c.error)});
      }
    }
  }
}

TEST(FileErrors, MessagesShowTheItemAsGiven) {
  EXPECT_EQ(create_folder_io_failure("보고서", IoError::from_errno(EEXIST)).message,
            "폴더 이름 보고서: 같은 이름의 항목이 있어 만들지 못했습니다. 다른 이름을 입력하세요.");
  EXPECT_EQ(save_write_io_failure("a/b.txt", IoError::from_errno(EBUSY)).message,
            "파일 a/b.txt: 다른 프로그램이 사용 중이라 새 내용을 저장하지 못했습니다. 파일이나 폴더를 사용하는 "
            "프로그램을 닫고 다시 시도하세요.");
  // A sub-folder's own full path, its bytes that are not UTF-8 shown as U+FFFD.
  CoreError e = copy_read_item_io_failure(std::filesystem::path("/src/top/b\xFF" "ad"), IoError::from_errno(EIO));
  // The three bytes EF BF BD are U+FFFD in UTF-8 and stand for the one byte FF of the path. The
  // literal is split before "ad" because a hex escape takes in all hex digits that follow, and a
  // and d are such digits.
  EXPECT_EQ(e.message, "폴더 /src/top/b\xEF\xBF\xBD" "ad: 항목 정보를 읽지 못했습니다. 파일 관리자에서 열리는지 확인하세요.");
  EXPECT_EQ(e.details, std::vector<std::string>{io_error_text(IoError::from_errno(EIO))});
}

// Blob reads have only two outcomes. EBUSY, which has its own id for file steps, is an ordinary
// read failure here, and not found is again recognised with or without a system code.
TEST(FileErrors, BlobReadsNameTheKeyAndKeepTheIoText) {
  struct Case {
    IoError error;
    const char* id;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {IoError::from_errno(ENOENT), "MEDIA_BLOB_READ_NOT_FOUND", ErrorCode::NotFound,
       "기기 저장소의 파일을 읽는 중 파일이 사라졌습니다. 저장한 파일을 다시 열어 주세요. 파일: photos/cat.png"},
      {IoError::other("removed meanwhile", IoKind::NotFound), "MEDIA_BLOB_READ_NOT_FOUND", ErrorCode::NotFound,
       "기기 저장소의 파일을 읽는 중 파일이 사라졌습니다. 저장한 파일을 다시 열어 주세요. 파일: photos/cat.png"},
      {IoError::from_errno(EIO), "MEDIA_BLOB_READ_FAILED", ErrorCode::Io,
       "기기 저장소의 파일 내용을 읽지 못했습니다. 저장한 파일을 다시 열어 주세요. 파일: photos/cat.png"},
      {IoError::from_errno(EBUSY), "MEDIA_BLOB_READ_FAILED", ErrorCode::Io,
       "기기 저장소의 파일 내용을 읽지 못했습니다. 저장한 파일을 다시 열어 주세요. 파일: photos/cat.png"},
  };
  for (const Case& c : cases) {
    // The message ends with the key of the reference, while the I/O text appears only in the
    // details.
    CoreError e = media_blob_read_error(def::BlobMediaRef{"photos/cat.png", std::nullopt}, c.error);
    EXPECT_EQ(e.id, c.id);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.details, std::vector<std::string>{io_error_text(c.error)});
  }
}

}  // namespace
}  // namespace qv::runtime
