#include "core/data_runtime/login_jobs.h"

namespace qv::runtime {

// A promise whose future was dropped takes the value all the same: nothing to handle when the receiver
// has gone away.

void login_token_thread(LoginTokenJob job) {
  job.reply.set_value(job.logins->login_access_token(job.connection, job.scopes));
}

void login_refresh_thread(LoginRefreshJob job) { job.reply.set_value(job.logins->refresh_login(job.connection, job.rejected)); }

void login_invalidate_thread(LoginInvalidateJob job) {
  job.logins->logins_invalidate(job.connection, job.rejected);
  job.done.set_value();
}

}  // namespace qv::runtime
