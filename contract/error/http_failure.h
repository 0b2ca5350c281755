#pragma once
// A failure that leaves the program as an HTTP answer: the error, and the status it is answered with.
// Every layer that decides a status together with its error returns this one type.

#include "contract/error/core_error.h"

namespace qv {

struct HttpFailure {
  int status = 500;
  CoreError error;
};

}  // namespace qv
