#include "core/store_client/store_update.h"

#include <ctime>

#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "core/device_events.h"
#include "core/store_client/core_store_client.h"
#include "core/store_client/store_index.h"

namespace qv::store {

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Seconds since the epoch of an RFC 3339 date and time; fractions of a second count as a part of one.
std::optional<double> read_rfc3339(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  std::size_t at = 19;
  double fraction = 0;
  if (s[at] == '.') {
    double scale = 0.1;
    std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      fraction += (s[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  long offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh = 0, om = 0;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) || oh > 23 ||
        om > 59) {
      return std::nullopt;
    }
    offset = (s[at] == '+' ? 1 : -1) * (oh * 3600L + om * 60L);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<double>(timegm(&tm) - offset) + fraction;
}

}  // namespace

bool expires_after(std::string_view text, std::chrono::system_clock::time_point now) {
  auto at = read_rfc3339(text);
  if (!at) return false;
  const double now_secs = std::chrono::duration<double>(now.time_since_epoch()).count();
  return *at > now_secs;
}

Result<StoreUpdateTarget, CoreError> find_store_update(core::Core& core, const decl::StoreUpdateRequest& request,
                                                       std::chrono::system_clock::time_point now,
                                                       std::shared_ptr<const TransportSeam> seam,
                                                       StoreLatestReleases* latest) {
  if (!expires_after(request.expires_at, now)) return Err(err_storeclient_update_request_expired());
  if (decl::is_builtin_app_id(request.app_id)) return Err(err_storeclient_update_builtin(request.app_id));
  StoreUpdateTarget target;
  core.store().read([&](const core::CoreState& s) {
    for (const auto& app : s.shared.apps) {
      if (app.id != request.app_id) continue;
      target.installed = true;
      target.installed_origin = app.origin;
      break;
    }
  });
  std::optional<std::string> address = request.store_url;
  if (!address && target.installed_origin) address = target.installed_origin->store_url;
  if (!address) {
    if (target.installed) return Err(err_storeclient_update_store_required(request.app_id));
    return Err(err_storeclient_update_app_missing(request.app_id));
  }
  QV_TRY_ASSIGN(target.access, authorize_core_store(core, *address, std::move(seam)));
  auto index = fetch_store_index(target.access, "");
  if (!index) return Err(std::move(index.error().error));
  // What the index says is newest shows on the app badges and in the windows' `$apps`.
  if (latest != nullptr && latest->record(*index, StoreLatestReleases::Clock::now())) core::data_apps_changed(core);
  for (StoreIndexItem& item : index->items) {
    if (item.id != request.app_id) continue;
    if (!item.compatible) return Err(err_storeclient_install_incompatible(request.app_id));
    target.item = std::move(item);
    return target;
  }
  return Err(err_storeclient_fetch_not_found(request.app_id, {}));
}

namespace {

// The app's origin and current version after an installation.
Result<decl::StoreUpdateInstalled, CoreError> installed_record(core::Core& core, const std::string& app_id) {
  return core.store().read([&](const core::CoreState& s) -> Result<decl::StoreUpdateInstalled, CoreError> {
    for (const auto& app : s.shared.apps) {
      if (app.id != app_id) continue;
      if (!app.origin) return Err(err_storeclient_update_store_required(app_id));
      return decl::StoreUpdateInstalled{*app.origin, app.current_version};
    }
    return Err(err_storeclient_update_app_missing(app_id));
  });
}

runtime::StoreUpdater::UpdateOutcome ask_consent(core::Core& core, StoreFeature& store, std::uint64_t generation,
                                                 const decl::StoreUpdateRequest& request, InstallPlan plan) {
  if (core.link_generation() != generation) return err_storeclient_install_context_changed();
  if (!expires_after(request.expires_at, std::chrono::system_clock::now())) {
    return err_storeclient_update_request_expired();
  }
  ConsentSubject subject{plan.release,           plan.store_url,   plan.bundle.manifest_digest,
                         plan.bundle.definition, plan.installed_origin, plan.replacing,
                         plan.modified};
  auto handles = store.consents->request_update_install_consent(generation, subject);
  if (!handles) return err_storeclient_install_context_changed();
  return runtime::UpdateNeedsConsent{handles->request_id, std::make_unique<PlannedInstall>(std::move(plan)),
                                     std::move(handles->answer), std::move(handles->completion)};
}

runtime::StoreUpdater::UpdateOutcome write_now(core::Core& core, std::uint64_t generation,
                                               const decl::StoreUpdateRequest& request, const InstallPlan& plan) {
  if (core.link_generation() != generation) return err_storeclient_install_context_changed();
  if (!expires_after(request.expires_at, std::chrono::system_clock::now())) {
    return err_storeclient_update_request_expired();
  }
  auto unchanged = write_install(core, plan);
  if (!unchanged) return std::move(unchanged).error();
  auto record = installed_record(core, request.app_id);
  if (!record) return std::move(record).error();
  if (*unchanged) return decl::StoreUpdateResult(decl::StoreUpdateUnchanged{record->origin, record->version});
  return decl::StoreUpdateResult(std::move(*record));
}

}  // namespace

runtime::StoreUpdater::UpdateOutcome update_app_from_store(core::Core& core, StoreFeature& store,
                                                           std::uint64_t generation,
                                                           const decl::StoreUpdateRequest& request) {
  auto target = find_store_update(core, request, std::chrono::system_clock::now(), store.seam, store.latest.get());
  if (!target) return std::move(target).error();
  auto plan = prepare_shell_install(core, target->access.store.url, request.app_id, target->item.release,
                                    request.replace, store.seam);
  if (!plan) return std::move(plan).error();
  if (!target->installed) return ask_consent(core, store, generation, request, std::move(*plan));
  if (!request.replace && !plan->same_origin) return err_registryinstall_origin_conflict(request.app_id);
  if (plan->parts_changed) return ask_consent(core, store, generation, request, std::move(*plan));
  return write_now(core, generation, request, *plan);
}

runtime::InstallOutcome install_planned_update(core::Core& core, const PlannedInstall& planned) {
  QV_TRY(write_install(core, planned.plan));
  return installed_record(core, planned.plan.store_app_id);
}

}  // namespace qv::store
