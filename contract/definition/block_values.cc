/*
 * Describes field values that accept more than one JSON shape, and converts those that need their
 * own checks. The stack fill and the URL list their alternatives in order, while folder roots and
 * table columns go through a reader that takes in the whole JSON value and then inspects it. Those
 * readers report a bad shape through the source and assign the target only once everything has
 * passed, so a failed read leaves it as it was.
 */
#include "contract/definition/block_values.h"

#include <utility>

#include "contract/codec/codec.h"
#include "platform/json/value.h"

namespace qv::def {

namespace {

constexpr std::string_view kFolderRootNotObject = "folder root는 객체여야 합니다";
// Shared by three failures: a wrong member count, an unknown key and an id that is not a string.
constexpr std::string_view kFolderRootOneMember = "folder root는 permission 또는 entry 하나만 가져야 합니다";
constexpr std::string_view kTableColumnsShape =
    "table.columns는 열 배열이거나 state, expr, client, item 바인딩이어야 합니다";

// {"permission": id} or {"entry": id}, nothing else.
bool read_folder_root(codec::Source& src, void* obj) {
  json::Value v;
  if (!src.any_value(v)) return false;
  if (!v.is_object()) return src.fail(std::string(kFolderRootNotObject));
  // This check must come before members()[0], since an empty object has no first member.
  if (v.size() != 1) return src.fail(std::string(kFolderRootOneMember));
  const json::Member& m = v.members()[0];
  FolderRoot root;
  if (m.key() == "permission") root.kind = FolderRoot::Kind::Permission;
  else if (m.key() == "entry") root.kind = FolderRoot::Kind::Entry;
  else return src.fail(std::string(kFolderRootOneMember));
  if (!m.value.is_string()) return src.fail(std::string(kFolderRootOneMember));
  root.id = std::string(m.value.as_string());
  *static_cast<FolderRoot*>(obj) = std::move(root);
  return true;
}

void write_folder_root(codec::Emitter& out, const void* obj) {
  // Writes the one-member shape that read_folder_root accepts, such as {"entry": "notes"}; a key
  // changed here must change there too.
  const auto& root = *static_cast<const FolderRoot*>(obj);
  out.begin_object();
  out.key(root.kind == FolderRoot::Kind::Permission ? "permission" : "entry");
  out.string(root.id);
  out.end_object();
}

// A list of columns, or a binding that refers to one; a literal is refused.
bool read_table_columns(codec::Source& src, void* obj) {
  json::Value v;
  if (!src.any_value(v)) return false;
  auto& columns = *static_cast<TableColumns*>(obj);
  // The array test comes first, so a bad column is reported with the column's own error and is not
  // retried as a binding.
  if (v.is_array()) {
    std::vector<Column> list;
    if (auto r = codec::from_value(v, list); !r) return src.fail(std::move(r.error().message));
    columns = std::move(list);
    return true;
  }
  Binding binding;
  if (auto r = codec::from_value(v, binding); !r) return src.fail(std::move(r.error().message));
  // Reading a Binding can succeed with a literal, which names no source of columns, so it is
  // refused separately.
  if (binding.is_literal()) return src.fail(std::string(kTableColumnsShape));
  columns = std::move(binding);
  return true;
}

}  // namespace

const codec::TypeDesc& qv_describe(const StackFill*) {
  // The variant numbers follow the order of the std::variant: 3 is an Index and [1, 2] is Indices.
  static const codec::TypeDesc d =
      codec::Union<StackFill>("StackFill")
          .untagged()
          .variant<0>("Index")
          .variant<1>("Indices")
          .doc("쌓기에서 남은 공간을 차지할 자식 번호 또는 번호 목록.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UrlValue*) {
  static const codec::TypeDesc d =
      codec::Union<UrlValue>("UrlValue")
          .untagged()
          .variant<0>("State")
          .variant<1>("Literal")
          .doc("주소 값. 창 상태에서 읽거나(`{ \"state\": \"url\" }`) 정의에 직접 적는다(`\"https://example.com\"`).\n"
               "상태 값이 null이거나 문자열이 아니면 열 주소가 없는 것이다.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FolderRoot*) {
  // The custom functions are attached to a local copy, because the static is const once
  // initialized.
  static const codec::TypeDesc d = [] {
    codec::TypeDesc t = codec::Record<FolderRoot>("FolderRoot")
                              .doc("블록 세트 13판 폴더 뿌리. 기기 파일 권한 또는 앱 저장소의 문서 모음이다.")
                              .build();
    t.custom_read = &read_folder_root;
    t.custom_write = &write_folder_root;
    return t;
  }();
  return d;
}

const codec::TypeDesc& qv_describe(const TableColumns*) {
  // Only reading is replaced here; no custom writer is set.
  static const codec::TypeDesc d = codec::Union<TableColumns>("TableColumns")
                                       .untagged()
                                       .variant<0>("Columns")
                                       .variant<1>("Binding")
                                       .reader(&read_table_columns)
                                       .doc("표의 열 배열 또는 열 값을 내는 바인딩.")
                                       .build();
  return d;
}

}  // namespace qv::def
