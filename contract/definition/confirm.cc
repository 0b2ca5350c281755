// Description of a confirmation.
#include "contract/definition/confirm.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

// The argument only selects the overload and is never read. `body` and `ok` are marked optional to
// match their std::optional members, while `title` is a plain string and is required.
const TypeDesc& qv_describe(const Confirm*) {
  static const TypeDesc d =
      Record<Confirm>("Confirm")
          .field<&Confirm::title>("title", req())
          .field<&Confirm::body>("body", opt())
          .field<&Confirm::ok>("ok", opt())
          .doc("단추 또는 메뉴 항목을 누른 뒤 묻는 확인 대화상자. `ok`가 없으면 해당 `label`을 쓴다.")
          .build();
  return d;
}

}  // namespace qv::def
