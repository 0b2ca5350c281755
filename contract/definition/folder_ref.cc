// Description of a reference to the folder of a files permission.
#include "contract/definition/folder_ref.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const FolderRef*) {
  static const TypeDesc d = Record<FolderRef>("FolderRef")
                                .field<&FolderRef::permission>("permission", req("Id of a files permission."))
                                .doc("The folder chosen for a files permission.")
                                .build();
  return d;
}

}  // namespace qv::def
