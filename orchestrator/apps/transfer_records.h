#pragma once
// The records of an account transfer live with the registry records the core reads as well.

#include "contract/registry/transfer_records.h"

namespace qv::apps {

using registry::TransferBundle;
using registry::TransferResult;
using registry::TransferValue;

}  // namespace qv::apps
