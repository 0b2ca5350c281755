/*
 * Checks that a device's install request agrees with the manifest it carries. The manifest is
 * first tied to the approved digest; the app definition, the asset files and the uploads are then
 * compared with what it lists, and the first mismatch ends the check. The connection check decodes
 * the manifest again without repeating the size and digest tests, so it relies on the manifest
 * check having passed for the same request. A separate step rewords two publish errors so that
 * they name the app.
 */
#include "orchestrator/apps/install_checks.h"

#include <set>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/load.h"
#include "data/asset_validation.h"
#include "orchestrator/db/utilities.h"
#include "platform/json/reader.h"

namespace qv::apps {
namespace {

// A null pointer counts as the wrong type, so the result of find can be passed straight in.
// Conditions below dereference the pointer only after this test or is_count has succeeded.
bool is_text(const json::Value* v) { return v != nullptr && v->is_string(); }
bool is_count(const json::Value* v) { return v != nullptr && v->is_uint(); }

// Equality of parsed JSON with objects compared as maps: key order does not matter.
bool same_json(const json::Value& a, const json::Value& b) {
  if (a.is_object() && b.is_object()) {
    // With equal counts and distinct keys, looking up the members of one side is enough: {"a":1}
    // against {"a":1,"b":2} stops here, and {"a":1} against {"b":1} fails in the loop.
    if (a.size() != b.size()) return false;
    for (const json::Member& m : a.members()) {
      const json::Value* other = b.find(m.key());
      if (other == nullptr || !same_json(m.value, *other)) return false;
    }
    return true;
  }
  // Order matters in arrays: [1,2] and [2,1] differ.
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_json(a[i], b[i])) return false;
    }
    return true;
  }
  // A container against any other kind is unequal, so only scalars reach the plain comparison.
  if (a.is_object() || b.is_object() || a.is_array() || b.is_array()) return false;
  return a == b;
}

// The null is static because a reference to it is returned. An absent member reads as null, which
// does not equal an object, so a definition without "requires" is refused: the manifest's own must
// be an object.
const json::Value& member_or_null(const json::Value& object, std::string_view key) {
  static const json::Value kNull;
  const json::Value* v = object.find(key);
  return v == nullptr ? kNull : *v;
}

std::string as_text(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Result<json::Value, CoreError> decode_manifest(const DeviceInstallRequest& request) {
  const std::string& app = request.origin.store_app_id;
  auto bytes = data::decode_base64_strict(request.manifest_base64);
  if (!bytes) return Err(err_registryinstall_manifest_encoding_invalid(app));
  auto parsed = json::parse(as_text(*bytes));
  if (!parsed || !parsed->is_object()) return Err(err_registryinstall_manifest_invalid(app));
  return std::move(parsed).value();
}

}  // namespace

Result<void, CoreError> check_install_manifest(const DeviceInstallRequest& request) {
  const std::string& app = request.origin.store_app_id;
  auto bytes = data::decode_base64_strict(request.manifest_base64);
  if (!bytes) return Err(err_registryinstall_manifest_encoding_invalid(app));
  // The limit applies to the decoded bytes and is tested before they are copied and hashed.
  if (bytes->size() > kManifestMaxBytes) return Err(err_registryinstall_manifest_too_large(app));
  const std::string manifest_text = as_text(*bytes);
  const std::string digest = orch::sha256_hex(manifest_text);
  // The digest covers the decoded bytes, not the base64 text. Both the approved digest and the one
  // in the origin must equal it, and parsing starts only afterwards.
  if (digest != request.approved_digest || digest != request.origin.digest) {
    return Err(err_registryinstall_manifest_digest_mismatch(app));
  }
  auto parsed = json::parse(manifest_text);
  if (!parsed || !parsed->is_object()) return Err(err_registryinstall_manifest_invalid(app));
  const json::Value& manifest = *parsed;

  // These members are only checked for presence and type here; their texts are not compared with
  // the definition.
  for (const char* key : {"name", "summary", "description", "category", "publisher", "published_at"}) {
    if (!is_text(manifest.find(key))) return Err(err_registryinstall_manifest_invalid(app));
  }
  const json::Value* icon = manifest.find("icon");
  // The icon may be null but not missing.
  if (icon == nullptr || !(icon->is_string() || icon->is_null())) return Err(err_registryinstall_manifest_invalid(app));
  for (const char* key : {"screenshots", "badges"}) {
    const json::Value* list = manifest.find(key);
    if (list == nullptr || !list->is_array()) return Err(err_registryinstall_manifest_invalid(app));
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (!(*list)[i].is_string()) return Err(err_registryinstall_manifest_invalid(app));
    }
  }
  const json::Value* requires_ = manifest.find("requires");
  const json::Value* permissions = manifest.find("permissions");
  if (requires_ == nullptr || !requires_->is_object() || permissions == nullptr || !permissions->is_array()) {
    return Err(err_registryinstall_manifest_invalid(app));
  }
  const json::Value* format = manifest.find("format");
  // A missing, non-numeric or different format all end in the same "unsupported" error, and only 1
  // goes on.
  if (format == nullptr || !format->is_uint() || format->as_uint() != 1) {
    return Err(err_registryinstall_manifest_format_unsupported(app));
  }

  auto definition_value = json::parse(request.definition_json);
  if (!definition_value) return Err(err_registryinstall_app_json_invalid(app));
  const json::Value& definition = *definition_value;
  if (!definition.is_object()) return Err(err_registryinstall_declaration_mismatch(app));
  const json::Value* store_app_id = manifest.find("store_app_id");
  const json::Value* release = manifest.find("release");
  const json::Value* definition_id = definition.find("id");
  // A definition without "permissions" counts as having an empty list, so it matches a manifest
  // with []. The list is a named value because the pointer below may refer to it until the
  // comparison.
  const json::Value empty_list = json::Value::array();
  const json::Value* definition_permissions = definition.find("permissions");
  if (definition_permissions == nullptr) definition_permissions = &empty_list;
  // The type tests come first in each pair because they guard the dereference after them. Release
  // 0 is refused even when manifest and request agree on it.
  if (!is_text(store_app_id) || store_app_id->as_string() != app || !is_count(release) ||
      release->as_uint() != request.origin.release || request.origin.release == 0 || !is_text(definition_id) ||
      definition_id->as_string() != app || !same_json(*permissions, *definition_permissions) ||
      !same_json(*requires_, member_or_null(definition, "requires"))) {
    return Err(err_registryinstall_declaration_mismatch(app));
  }

  const json::Value* files = manifest.find("files");
  if (files == nullptr || !files->is_object()) return Err(err_registryinstall_manifest_invalid(app));
  // For app "notes" and release 3 this is "apps/notes/3/", and the definition must be listed as
  // "apps/notes/3/app.json".
  const std::string directory = "apps/" + app + "/" + std::to_string(request.origin.release) + "/";
  const json::Value* app_entry = files->find(directory + "app.json");
  if (app_entry == nullptr) return Err(err_registryinstall_declaration_mismatch(app));
  if (request.definition_json.size() > kInstallDefinitionMaxBytes) return Err(err_registryinstall_app_too_large(app));
  // An entry that is not an object leaves this pointer null and fails the size test below, so the
  // later read of "sha256" works on an object.
  const json::Value* app_bytes = app_entry->is_object() ? app_entry->find("bytes") : nullptr;
  if (!is_count(app_bytes) || app_bytes->as_uint() != request.definition_json.size()) {
    return Err(err_registryinstall_app_size_mismatch(app));
  }
  const json::Value* app_sha = app_entry->find("sha256");
  // The hash is taken over the definition text as received, so even a change of whitespace or key
  // order is a mismatch.
  if (!is_text(app_sha) || app_sha->as_string() != orch::sha256_hex(request.definition_json)) {
    return Err(err_registryinstall_app_digest_mismatch(app));
  }

  const std::string asset_prefix = directory + "assets/";
  // Asset "logo" in version 2 of that release gives "apps/notes/3/assets/logo/2". Declared, listed
  // and uploaded assets are all matched through this key.
  auto asset_path = [&](std::string_view id, std::uint64_t version) {
    return asset_prefix + std::string(id) + "/" + std::to_string(version);
  };
  std::set<std::string> declared;
  // An absent "assets", or one that is not an array, declares nothing.
  if (const json::Value* assets = definition.find("assets"); assets != nullptr && assets->is_array()) {
    for (std::size_t i = 0; i < assets->size(); ++i) {
      const json::Value& dep = (*assets)[i];
      const json::Value* id = dep.is_object() ? dep.find("id") : nullptr;
      const json::Value* version = dep.is_object() ? dep.find("version") : nullptr;
      if (!is_text(id) || !is_count(version)) return Err(err_registryinstall_declaration_mismatch(app));
      // Declaring the same id and version twice is refused, while two versions of one id give two
      // different paths.
      if (!declared.insert(asset_path(id->as_string(), version->as_uint())).second) {
        return Err(err_registryinstall_declaration_mismatch(app));
      }
    }
  }
  std::set<std::string> listed;
  for (const json::Member& m : files->members()) {
    // Files outside the assets directory are not collected, so they play no part in the
    // comparison.
    if (m.key().starts_with(asset_prefix)) listed.insert(std::string(m.key()));
  }
  // The sets must agree in both directions: a listed file that the definition does not declare
  // fails, and so does a declared asset that the manifest does not list.
  if (listed != declared || request.asset_uploads.size() != declared.size()) {
    return Err(err_registryinstall_declaration_mismatch(app));
  }

  std::uint64_t total = 0;
  for (const decl::AssetUpload& upload : request.asset_uploads) {
    const std::string path = asset_path(upload.id, upload.version);
    // An upload whose path is not declared gets a null entry and is refused in the next step.
    const json::Value* entry = declared.contains(path) ? files->find(path) : nullptr;
    if (entry == nullptr || !entry->is_object()) return Err(err_registryinstall_declaration_mismatch(app));
    const json::Value* format_name = entry->find("format");
    const json::Value* source = entry->find("source");
    const json::Value* license = entry->find("license");
    // Format, source and license are compared before the data is decoded, so a mismatch here costs
    // no decoding.
    if (!is_text(format_name) || format_name->as_string() != decl::asset_format_name(upload.format) ||
        !is_text(source) || source->as_string() != upload.source || !is_text(license) ||
        license->as_string() != upload.license) {
      return Err(err_registryinstall_declaration_mismatch(app));
    }
    auto decoded = data::decode_base64_strict(upload.data_base64);
    if (!decoded) return Err(err_registryinstall_asset_encoding_invalid(app, upload.id));
    // The total runs over the decoded sizes of all uploads so far, and the check stops at the
    // first one that takes it past the limit. Reaching the limit exactly is allowed.
    total += decoded->size();
    if (total > kInstallAssetsMaxBytes) return Err(err_registryinstall_assets_too_large(app));
    const json::Value* size = entry->find("bytes");
    if (!is_count(size) || size->as_uint() != decoded->size()) {
      return Err(err_registryinstall_asset_size_mismatch(app, upload.id));
    }
    const json::Value* sha = entry->find("sha256");
    const std::string actual = orch::sha256_hex(std::span<const std::uint8_t>(*decoded));
    // The digest computed from the bytes must equal both the manifest's entry and the upload's own
    // claim.
    if (!is_text(sha) || sha->as_string() != actual || upload.sha256 != actual) {
      return Err(err_registryinstall_asset_digest_mismatch(app, upload.id));
    }
  }
  return Ok();
}

// The error stays plain text so that the caller can put it into an error that names the app.
Result<std::vector<StoreConnection>, std::string> read_store_connections(const json::Value& value) {
  auto read = codec::from_value<std::vector<StoreConnection>>(value);
  if (!read) return Err(read.error().text());
  return std::move(read).value();
}

Result<std::vector<StoreConnection>, CoreError> check_install_connections(const DeviceInstallRequest& request) {
  if (!request.connections) return std::vector<StoreConnection>{};
  const std::string& app = request.origin.store_app_id;
  QV_TRY_ASSIGN(json::Value manifest, decode_manifest(request));
  const json::Value* listed = manifest.find("connections");
  // The raw JSON is compared before it is read into types, so a difference in any member counts,
  // including one the typed form might not hold. Key order does not matter.
  if (listed == nullptr || !same_json(*listed, *request.connections)) {
    return Err(err_registryinstall_connection_mismatch(app));
  }
  auto connections = read_store_connections(*request.connections);
  if (!connections) return Err(err_registryinstall_connection_format_invalid(app, connections.error()));
  QV_TRY_ASSIGN(def::AppDefinition definition, validation::load_app_definition(request.definition_json));
  // The expected names come from the definition's connection permissions; being a set, it holds a
  // name once even if several permissions use it.
  std::set<std::string> declared;
  for (const def::PermissionDecl& p : definition.permissions) {
    if (const auto* c = std::get_if<def::ConnectionPermission>(&p)) declared.insert(c->connection);
  }
  std::set<std::string> given;
  for (const StoreConnection& c : *connections) {
    // An undeclared or repeated name is refused at once, before that connection's own check.
    if (!declared.contains(c.name) || !given.insert(c.name).second) {
      return Err(err_registryinstall_connection_names_mismatch(app));
    }
    if (auto checked = check_store_connection(c); !checked) {
      return Err(err_registryinstall_connection_invalid(app, c.name, checked.error().message));
    }
  }
  // Finds names that were declared but not given: with "a" and "b" declared and only "a" given,
  // the loop passes and this test refuses.
  if (given != declared) return Err(err_registryinstall_connection_names_mismatch(app));
  return std::move(connections).value();
}

CoreError map_install_publish_error(std::string_view definition_text, bool update, CoreError error) {
  // An error without an id becomes an empty string, matches neither code below and is returned
  // unchanged.
  const std::string id = error.id.value_or("");
  if (id != "ASSET_REGISTER_VERSION_CONFLICT" && id != "STORAGE_PUBLISH_INCOMPATIBLE") return error;
  auto definition = orch::read_stored_definition(definition_text);
  // When the definition cannot be read, the message falls back to a general phrase meaning "this
  // app", so the rewording itself cannot fail.
  const std::string name = definition ? definition->name : std::string("이 앱");
  // The original code goes first and the original details follow, so the cause survives the new
  // wording, for example "원인 코드: ASSET_REGISTER_VERSION_CONFLICT".
  std::vector<std::string> details{"원인 코드: " + id};
  details.insert(details.end(), error.details.begin(), error.details.end());
  if (update) return err_registryinstall_update_release_rejected(name, std::move(details));
  return err_registryinstall_first_release_rejected(name, std::move(details));
}

}  // namespace qv::apps
