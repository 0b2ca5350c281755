/*
 * Turns the states of data sources and the outcomes of value slots into the JSON pieces of a
 * preview report. A source's state goes out in two forms: a report entry, written by hand for a
 * source that failed itself and through the codec descriptions for a status taken over, and a
 * metadata object with the local time of day. A slot's outcome becomes one entry whose members
 * depend on its kind. Nothing is kept between calls except the codec descriptions; the maps that
 * get changed belong to the caller.
 */
#include "orchestrator/preview/report.h"

#include <cmath>
#include <ctime>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"
#include "platform/url/url.h"

namespace qv::preview {
namespace {

json::Value texts(const std::vector<std::string>& list) {
  json::Value out = json::Value::array();
  for (const auto& t : list) out.push_back(json::Value(t));
  return out;
}

json::Value optional_text(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

// "%H:%M" in the machine's time zone of an RFC 3339 time stamp, or none.
std::optional<std::string> local_time_of_day(std::string_view stamp) {
  int y, mo, d, h, mi, s;
  char tail[64] = {0};
  const std::string text(stamp);
  // Keeps the fixed positions read below inside the text: 20 is the length of
  // "2024-05-01T23:30:00Z". At most 60 characters also leave a rest that fits into `tail`.
  if (text.size() < 20 || text.size() > 60) return std::nullopt;
  // The separator after the date is matched but not counted, so 7 means six numbers and a
  // non-empty rest.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%63s", &y, &mo, &d, &h, &mi, &s, tail) != 7) {
    return std::nullopt;
  }
  // "%2d" also takes a single digit, so "2024-5-01T..." can scan; the fixed places of the
  // separators turn it down.
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::string_view rest(tail);
  // A fraction is dropped but needs a digit: ".250+09:00" leaves "+09:00", while ".Z" gives none.
  if (!rest.empty() && rest[0] == '.') {
    std::size_t i = 1;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    if (i == 1) return std::nullopt;
    rest.remove_prefix(i);
  }
  long offset = 0;
  if (rest == "Z" || rest == "z") {
    offset = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2 || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // Seconds east of UTC: "+09:00" gives 32400, "-03:30" gives -12600.
    offset = (oh * 60L + om) * 60L * (rest[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  // A leap second counts as second 59; with 60, timegm would carry 23:59:60 into the next minute
  // and the result would read "00:00".
  tm.tm_sec = s > 59 ? 59 : s;
  // timegm takes the fields as UTC, so the offset is subtracted to get the instant: 23:30 at
  // +09:00 is 14:30 UTC, which a machine set to UTC shows as "14:30".
  const std::time_t utc = ::timegm(&tm) - offset;
  std::tm local{};
  if (!::localtime_r(&utc, &local)) return std::nullopt;
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &local);
  return std::string(buf);
}

// Whole doubles of expression results read as integers ("3", not "3.0"), as the data a window shows.
json::Value whole_numbers(const json::Value& v) {
  if (v.is_double()) {
    const double d = v.as_double();
    // Up to 2^53 a double holds whole numbers exactly, so the casts lose nothing: 3.0 becomes 3
    // and -2.0 becomes -2. 2.5, larger magnitudes, infinities and NaN stay doubles.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9007199254740992.0) {
      if (d >= 0) return json::Value(static_cast<std::uint64_t>(d));
      return json::Value(static_cast<std::int64_t>(d));
    }
    return v;
  }
  // Containers are rebuilt element by element, so whole numbers at any depth are converted;
  // members keep their order.
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const json::Value& e : v.items()) out.push_back(whole_numbers(e));
    return out;
  }
  if (v.is_object()) {
    json::Value out = json::Value::object();
    for (const auto& m : v.members()) out.append_member(m.key(), whole_numbers(m.value));
    return out;
  }
  return v;
}

}  // namespace

// The pointer argument only selects the overload by type and is not read. Each description is a
// function-local static, built on the first call, so the returned reference stays valid for later
// calls.
const codec::TypeDesc& qv_describe(const StatusIdle*) {
  static const auto d = codec::Record<StatusIdle>::variant_of("SourceStatus", "Idle").build();
  return d;
}
const codec::TypeDesc& qv_describe(const StatusLoading*) {
  static const auto d =
      codec::Record<StatusLoading>::variant_of("SourceStatus", "Loading").field<&StatusLoading::has_value>("has_value").build();
  return d;
}
const codec::TypeDesc& qv_describe(const StatusReady*) {
  static const auto d =
      codec::Record<StatusReady>::variant_of("SourceStatus", "Ready").field<&StatusReady::updated_at>("updated_at").build();
  return d;
}
// "id" and "details" are left out when there is nothing to say, unlike the entry of
// record_failed_source, which writes a null id and an empty list.
const codec::TypeDesc& qv_describe(const StatusFailed*) {
  static const auto d = codec::Record<StatusFailed>::variant_of("SourceStatus", "Failed")
                            .field<&StatusFailed::message>("message")
                            .field<&StatusFailed::has_value>("has_value")
                            .field<&StatusFailed::id>("id", codec::FieldOpts{.omit = codec::Omit::IfNone})
                            .field<&StatusFailed::details>("details", codec::FieldOpts{.omit = codec::Omit::IfEmpty})
                            .build();
  return d;
}
const codec::TypeDesc& qv_describe(const StatusLoginRequired*) {
  static const auto d = codec::Record<StatusLoginRequired>::variant_of("SourceStatus", "LoginRequired")
                            .field<&StatusLoginRequired::permission>("permission")
                            .build();
  return d;
}
// The tags here and the names in source_state_name are separate lists of the same words; change
// both together, or one state reads differently in the report and in the metadata.
const codec::TypeDesc& qv_describe(const SourceStatusRecord*) {
  static const auto d = codec::Union<SourceStatusRecord>("SourceStatus")
                            .internally_tagged("state")
                            .unit<StatusIdle>("idle")
                            .variant<StatusLoading>("loading")
                            .variant<StatusReady>("ready")
                            .variant<StatusFailed>("failed")
                            .variant<StatusLoginRequired>("login_required")
                            .build();
  return d;
}

BindingResult BindingResult::ready(json::Value v) {
  BindingResult r;
  r.value = std::move(v);
  return r;
}

// Empty details stay unset, so the entry gets no "details" member. `retry` is not filled here and
// goes out as an empty list unless the caller sets it.
BindingResult BindingResult::failed(const CoreError& error) {
  BindingResult r;
  r.kind = Kind::Failed;
  r.message = error.message;
  r.id = error.id;
  if (!error.details.empty()) r.details = error.details;
  return r;
}

std::string_view source_state_name(SourceState::Kind kind) {
  switch (kind) {
    case SourceState::Kind::Idle: return "idle";
    case SourceState::Kind::Loading: return "loading";
    case SourceState::Kind::Ready: return "ready";
    case SourceState::Kind::Failed: return "failed";
    default: return "login_required";
  }
}

// Members are added by kind: loading has only its status, and a missing login is told through a
// message naming the permission.
json::Value write_binding_entry(std::string_view pointer, std::string_view block, std::string_view field,
                                BindingResult result, std::uint64_t max_chars) {
  json::Value e = json::Value::object({{"pointer", pointer}, {"block", block}, {"field", field}, {"truncated", false}});
  switch (result.kind) {
    case BindingResult::Kind::Ready: {
      e.set("status", json::Value("ready"));
      // The value goes out as a string holding JSON text, so the quotes of a text value count as
      // well: "abcdef" cut to 4 characters reads `"abc` and is marked truncated. A cut text need
      // not parse any more. The limit is used as given; kMaxMaxChars is not applied here.
      const std::string text = json::to_string(whole_numbers(result.value));
      const std::string_view cut = text::cut_chars(text, static_cast<std::size_t>(max_chars));
      if (cut.size() < text.size()) e.set("truncated", json::Value(true));
      e.set("value", json::Value(cut));
      break;
    }
    case BindingResult::Kind::Loading: e.set("status", json::Value("loading")); break;
    case BindingResult::Kind::Failed:
      e.set("status", json::Value("failed"));
      e.set("message", json::Value(result.message));
      if (result.id) e.set("id", json::Value(*result.id));
      e.set("retry", texts(result.retry));
      if (result.details) e.set("details", texts(*result.details));
      break;
    case BindingResult::Kind::LoginRequired:
      e.set("status", json::Value("login_required"));
      e.set("message", json::Value("로그인이 필요한 권한: " + result.permission));
      break;
  }
  return e;
}

// Both maps are written together, replacing what they held for the id, so the status and the
// report entry agree. `has_value` keeps its default, false.
void record_failed_source(SourceStates& statuses, std::map<std::string, json::Value, std::less<>>& reports,
                          const std::string& source_id, CoreError error, std::optional<std::uint64_t> bytes) {
  SourceState s;
  s.kind = SourceState::Kind::Failed;
  s.message = error.message;
  s.id = error.id;
  s.details = error.details;
  json::Value entry = json::Value::object({{"state", "failed"}, {"message", error.message}});
  entry.set("id", optional_text(error.id));
  entry.set("details", texts(error.details));
  if (bytes) entry.set("bytes", json::Value(*bytes));
  statuses[source_id] = std::move(s);
  reports[source_id] = std::move(entry);
}

// Every object has the members state, updated_at, updated_time, stale and message, with null where
// a state has nothing to give; "id" and "details" come only with a failed source.
std::map<std::string, json::Value> source_meta_json(const SourceStates& statuses) {
  std::map<std::string, json::Value> out;
  for (const auto& [id, s] : statuses) {
    json::Value m = json::Value::object({{"state", source_state_name(s.kind)}});
    if (s.kind == SourceState::Kind::Ready) {
      m.set("updated_at", json::Value(s.updated_at));
      // A time stamp that local_time_of_day cannot read gives null here while "updated_at" still
      // shows it as stored.
      m.set("updated_time", optional_text(local_time_of_day(s.updated_at)));
    } else {
      m.set("updated_at", json::Value());
      m.set("updated_time", json::Value());
    }
    m.set("stale", json::Value(false));
    if (s.kind == SourceState::Kind::Failed) {
      m.set("message", json::Value(s.message));
      m.set("id", optional_text(s.id));
      m.set("details", texts(s.details));
    } else {
      m.set("message", json::Value());
    }
    out.emplace(id, std::move(m));
  }
  return out;
}

// Each kind is mapped to its record type, which carries just the fields that state uses; the codec
// then adds the "state" tag. A new kind needs a record, a description and a case here.
json::Value source_state_json(const SourceState& s) {
  SourceStatusRecord record;
  switch (s.kind) {
    case SourceState::Kind::Idle: record = StatusIdle{}; break;
    case SourceState::Kind::Loading: record = StatusLoading{s.has_value}; break;
    case SourceState::Kind::Ready: record = StatusReady{s.updated_at}; break;
    case SourceState::Kind::Failed: record = StatusFailed{s.message, s.has_value, s.id, s.details}; break;
    case SourceState::Kind::LoginRequired: record = StatusLoginRequired{s.permission}; break;
  }
  json::Value v;
  codec::to_value(record, v);
  return v;
}

// A URL that does not parse, has no host or has an empty one gets the fixed label, so callers can
// put the result into a message without a check.
std::string connection_server_label(std::string_view base_url) {
  auto parsed = url::parse(base_url);
  if (parsed && parsed->host) {
    std::string host = parsed->hostname();
    if (!host.empty()) return host;
  }
  return "알 수 없는 서버";
}

std::string preview_mask_text(std::string_view text, std::string_view secret) {
  // Needed for the loop below as well: an empty secret would be found at the same place again and
  // again, and the loop would not end.
  if (secret.empty()) return std::string(text);
  std::string out;
  std::size_t at = 0;
  // The search goes on behind each match, so "aaa" with the secret "aa" becomes "[가림]a", and the
  // inserted marks are not searched.
  for (std::size_t found; (found = text.find(secret, at)) != std::string_view::npos; at = found + secret.size()) {
    out.append(text.substr(at, found - at));
    out += "[가림]";
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace qv::preview
