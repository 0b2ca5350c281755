/*
 * Describes the account's preferences to the codec, through one descriptor built on first use and
 * shared by later calls.
 */
#include "contract/storage/account_preferences.h"

#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"

namespace qv::storage {

using codec::opts::kNullable;
using codec::opts::kRequired;

// Both required members must be present even when the list of asked apps is empty; only the
// default app may be null.
const codec::TypeDesc& qv_describe(const AccountPreferences*) {
  static const codec::TypeDesc d = codec::Record<AccountPreferences>("AccountPreferences")
                                       .field<&AccountPreferences::revision>("revision", kRequired)
                                       .field<&AccountPreferences::default_message_app_id>("default_message_app_id", kNullable)
                                       .field<&AccountPreferences::asked_message_app_ids>("asked_message_app_ids", kRequired)
                                       .lenient()
                                       .build();
  return d;
}

}  // namespace qv::storage
