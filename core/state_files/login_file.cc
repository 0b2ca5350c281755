#include "core/state_files/login_file.h"

#include <cstdint>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/path_text.h"
#include "core/state_files/state_file.h"
#include "core/state_files/token_protect.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::core {

std::string logins_file_text(const Logins& logins) { return codec::to_text(logins, true); }

namespace {

// An expiry is a count of seconds that may pass the signed range the core keeps (a server's lifetime of
// many years, saturated): such a time stays the latest one the core can hold, instead of making the file,
// and with it every login, unreadable.
bool clamp_far_expiries(json::Value& logins) {
  constexpr std::uint64_t kLatest = static_cast<std::uint64_t>(INT64_MAX);
  bool changed = false;
  auto clamp = [&](json::Value* v) {
    if (v && v->is_uint() && v->as_uint() > kLatest) {
      *v = json::Value(static_cast<std::int64_t>(INT64_MAX));
      changed = true;
    }
  };
  if (!logins.is_object()) return false;
  for (auto& m : logins.members()) {
    if (m.value.is_object()) {
      for (auto& field : m.value.members())
        if (field.key() == "expires_at") clamp(&field.value);
    } else if (m.value.is_array() && m.value.items().size() > 6) {
      clamp(&m.value.items()[6]);
    }
  }
  return changed;
}

}  // namespace

Result<Logins, std::string> logins_from_file_text(std::string_view text) {
  auto r = codec::from_text<Logins>(text);
  if (r) return std::move(*r);
  // Every member is kept as it came (repeats too), so the second reading refuses what the first did.
  if (auto v = json::parse(text, json::Duplicates::KeepAll); v && clamp_far_expiries(*v)) {
    if (auto again = codec::from_text<Logins>(json::to_string(*v))) return std::move(*again);
  }
  return Err(r.error().rendered());
}

namespace {

// Each present token through `change`; the first failure ends it.
template <class F>
Result<void, std::string> each_token(Logins& logins, F change) {
  for (auto& [name, entry] : logins)
    for (auto* token : {&entry.access_token, &entry.refresh_token})
      if (*token) {
        auto changed = change(**token);
        if (!changed) return Err(std::move(changed.error()));
        **token = std::move(*changed);
      }
  return Ok();
}

}  // namespace

Result<Loaded<Logins>, CoreError> load_logins(const std::filesystem::path& folder) {
  // A key that is there but cannot be read now (no free descriptor) says nothing about the file: the
  // load fails and the file stays where it is.
  std::optional<CoreError> stop;
  auto protector_for = [&]() -> Result<TokenProtector, std::string> {
    std::optional<IoError> unreadable;
    auto protector = TokenProtector::for_folder(folder, unreadable);
    if (unreadable) stop = err_desk_local_state_read_failed(path_text(folder / "logins.json"), *unreadable);
    return protector;
  };
  return load_local_file<Logins>(folder / "logins.json", [&](std::string_view text) -> Result<Logins, std::string> {
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
      trimmed.remove_suffix(1);
    const bool sealed = trimmed.substr(0, kProtectedPrefix.size()) == kProtectedPrefix;
    if (!sealed) {
      // The JSON text as it stands: written by hand, or by a version that sealed each token alone.
      QV_TRY_ASSIGN(Logins logins, logins_from_file_text(text));
      bool any_sealed = false;
      (void)each_token(logins, [&](const std::string& t) -> Result<std::string, std::string> {
        any_sealed = any_sealed || t.starts_with(kProtectedPrefix);
        return t;
      });
      if (!any_sealed) return logins;
      auto protector = protector_for();
      if (!protector) return Err(protector.error());
      QV_TRY(each_token(logins, [&](const std::string& t) { return protector->unprotect(t); }));
      return logins;
    }
    auto protector = protector_for();
    if (!protector) return Err(protector.error());
    auto plain = protector->unprotect(trimmed);
    if (!plain) return Err("the file does not open with this user's key: " + plain.error());
    return logins_from_file_text(*plain);
  }, &stop);
}

Result<void, CoreError> save_logins(const std::filesystem::path& folder, const Logins& logins) {
  QV_TRY_ASSIGN(auto protector, TokenProtector::for_saving(folder));
  return write_file_atomic(folder / "logins.json", protector.protect(logins_file_text(logins)) + "\n");
}

}  // namespace qv::core
