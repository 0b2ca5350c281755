// Description of a document reference.
#include "contract/definition/document_ref.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const DocumentRef*) {
  static const TypeDesc d =
      Record<DocumentRef>("DocumentRef")
          .field<&DocumentRef::entry>("entry", req("Id of the declared storage entry that holds the document."))
          .field<&DocumentRef::doc>("doc", opt("Which document of the entry: a fixed key or a window-state key "
                                               "holding it; absent: the entry's own document."))
          .doc("A document of a declared storage entry.")
          .build();
  return d;
}

}  // namespace qv::def
