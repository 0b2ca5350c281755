// Description of a document reference.
#include "contract/definition/document_ref.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

// The pointer only selects this overload and has no name, so it is not read. `entry` must be
// present; `doc` may be missing or null, which gives none.
const TypeDesc& qv_describe(const DocumentRef*) {
  static const TypeDesc d =
      Record<DocumentRef>("DocumentRef")
          .field<&DocumentRef::entry>("entry", req())
          .field<&DocumentRef::doc>("doc", opt())
          .doc("저장소 문서를 참조한다. `entry`는 앱의 저장 항목 id이고, 문서 모음에서는 `doc`에 문서 이름을 준다.\n문서 모음의 문서가 아직 없으면 빈 문서로 열리고, 처음 고칠 때 만들어진다(57판).")
          .build();
  // Returns a reference to the function's static, so it stays valid after the call.
  return d;
}

}  // namespace qv::def
