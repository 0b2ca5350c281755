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
                                .doc("A path read from a window-state key, or written out.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const FileRef*) {
  static const TypeDesc d = Record<FileRef>("FileRef")
                                .field<&FileRef::permission>("permission", req("Id of a files permission."))
                                .field<&FileRef::path>("path", req("The file's path inside the permission's folder."))
                                .doc("One file in the folder of a files permission.")
                                .build();
  return d;
}

}  // namespace qv::def
