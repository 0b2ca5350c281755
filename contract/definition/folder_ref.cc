// Description of a reference to the folder of a files permission.
#include "contract/definition/folder_ref.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const FolderRef*) {
  static const TypeDesc d = Record<FolderRef>("FolderRef")
                                .field<&FolderRef::permission>("permission", req())
                                .doc("권한 하나가 가리키는 폴더(고른 폴더 자체).")
                                .build();
  return d;
}

}  // namespace qv::def
