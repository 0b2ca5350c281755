/*
 * Reads stored registry text into typed records and writes an installation back, with the codec's
 * type descriptions deciding which members are accepted. Failures come back as values: an
 * unreadable installation as a catalogue error naming the app, an unreadable definition as the
 * reader's bare text, which a caller can wrap in an error of its own.
 */
#include "orchestrator/apps/records/registry_records.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"
#include "contract/definition/definition_parse.h"
#include "contract/error/catalogue_gen.h"
#include "platform/json/reader.h"

namespace qv::orch {

const codec::TypeDesc& qv_describe(const Installation*) {
  // Only the origin must be present: a record without installed_version reads as none, and
  // lenient() lets an unlisted member such as "extra":1 pass.
  static const codec::TypeDesc d =
      codec::Record<Installation>("Installation")
          .field<&Installation::origin>("origin", codec::opts::kRequired)
          .field<&Installation::installed_version>(
              "installed_version", codec::opts::kNullable)
          .lenient()
          .build();
  return d;
}

Result<std::optional<Installation>, CoreError> parse_app_installation(std::optional<std::string> text,
                                                                      std::string_view app_id) {
  if (!text) return std::optional<Installation>();
  auto read = codec::from_text<Installation>(*text);
  if (!read) return Err(err_registryinstall_database_failed(app_id, read.error().text()));
  return std::optional<Installation>(std::move(read).value());
}

std::string serialize_installation(const Installation& installation) { return codec::to_text(installation); }

Result<def::AppDefinition, std::string> read_stored_definition(std::string_view text) {
  // Read from the text itself: a member given twice is refused and every failure says where it is.
  auto read = codec::from_text<def::AppDefinition>(text);
  if (!read) return Err(read.error().text());
  return std::move(read).value();
}

}  // namespace qv::orch
