/*
 * Picks which catalogue error reports a failure: callers pass what they found, and each function
 * returns one finished record without looking at anything else.
 */
#include "contract/error/app.h"

#include "contract/error/catalogue_gen.h"

namespace qv {

CoreError app_builtin_spec_file_error(std::string_view app_id, const IoError& error) {
  return io_error_is_not_found(error) ? err_app_builtin_spec_file_read_not_found(app_id, error)
                                      : err_app_builtin_spec_file_read_failed(app_id, error);
}

// The flags alone select the entry; the list is not inspected, so callers must set them in step
// with its contents.
CoreError definition_check_error(std::vector<std::string> problems, bool has_webhook_token_secret_problem,
                                 bool has_when_condition_problem) {
  if (has_webhook_token_secret_problem) return err_app_definition_webhook_token_secret_required(std::move(problems));
  if (has_when_condition_problem) return err_app_definition_when_condition_missing(std::move(problems));
  return err_app_definition_check_failed(std::move(problems));
}

}  // namespace qv
