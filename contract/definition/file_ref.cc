// Descriptions of a reference to one file of a files permission.
#include "contract/definition/file_ref.h"

#include "contract/codec/codec.h"
#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using codec::Union;
using namespace fields;

const TypeDesc& qv_describe(const PathValue*) {
  static const TypeDesc d = Union<PathValue>("PathValue")
                                .untagged()
                                .variant<0>("state")
                                .variant<1>("literal")
                                .doc("경로 값. 창 상태에서 읽거나(`{ \"state\": \"current_file\" }`) 정의에 직접 적는다(`\"notes/todo.md\"`).\n상태 값이 null이거나 문자열이 아니면 열 파일이 없는 것이다.")
                                .build();
  return d;
}

// Both fields are required, so a file in the folder cannot be named without its permission. The
// path rules appear in the doc text only; the calls here describe the shape of the record.
const TypeDesc& qv_describe(const FileRef*) {
  static const TypeDesc d = Record<FileRef>("FileRef")
                                .field<&FileRef::permission>("permission", req())
                                .field<&FileRef::path>("path", req())
                                .doc("권한 하나의 폴더 안 파일 하나.\n\n경로 규칙(정의에 적은 경로와 `files.*` 명령의 경로 모두):\n- 고른 폴더 기준 상대 경로이고 이름들을 `/`로 잇는다. 앞뒤에 `/`를 두지 않는다.\n- 이름은 비어 있지 않고 `.`, `..`가 아니며 `\\`, `:`, NUL을 담지 않는다.\n- 빈 문자열은 폴더 자체이고 `files.list`의 `dir`에서만 쓴다.\n- 코어는 실행할 때 심볼릭 링크를 풀어 실제 경로가 고른 폴더의 실제 경로 안에 있는지 다시 확인하고,\n  밖이면 `path_outside_root`로 거부한다.")
                                .build();
  return d;
}

}  // namespace qv::def
