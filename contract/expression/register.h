// Registration of the system's own expression functions into a JSONata evaluator.
#pragma once

#include "platform/jsonata/jsonata.h"

namespace qv::expression {

// Registers, in this order, $encodeUrlComponent and $encodeUrl. A refused name
// is an internal fault: the program ends with a fatal error whose text begins
// "URL 인코딩 함수 등록".
void register_url_functions(qv::jsonata::Functions& evaluator);

}  // namespace qv::expression
