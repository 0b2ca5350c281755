#pragma once
// One value from one row, in the middle of an operation that already holds the database lock. A
// lookup runs its statement on the connection it is given and returns the value or the database
// error; `no_rows` tells a missing row apart (sql::optional_row turns it into absent).

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"
#include "platform/sql/value.h"

namespace qv::orch {

template <class T>
using Lookup = Result<T, sql::DbError>;

// The account whose layout holds the window (the app life cycle asks it of a window it announces).
Lookup<std::string> query_window_account(sql::Connection& db, std::string_view window_id);

}  // namespace qv::orch
