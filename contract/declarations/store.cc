// Descriptions of the store records.
#include "contract/declarations/store.h"

#include "contract/codec/describe.h"

namespace qv::decl {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;

namespace {

// For members whose key must be given. The two helpers below let the key be absent and differ from
// each other only in how none is written.
FieldOpts required(std::string_view doc = {}) { return FieldOpts{.presence = Presence::Required, .doc = doc}; }
// Absent or null: none; written as null.
FieldOpts nullable(std::string_view doc = {}) {
  // Omit::Never keeps the key, so an app without an origin is written with "origin":null.
  return FieldOpts{.presence = Presence::Optional, .omit = Omit::Never, .doc = doc};
}
// Absent or null: none; left out when written.
FieldOpts optional(std::string_view doc = {}) {
  // With Omit::IfNone, a missing store_url leaves no key at all in the output.
  return FieldOpts{.presence = Presence::Optional, .omit = Omit::IfNone, .doc = doc};
}

}  // namespace

const TypeDesc& qv_describe(const StoreOrigin*) {
  static const TypeDesc d = Record<StoreOrigin>("StoreOrigin")
                                .field<&StoreOrigin::store_url>("store_url", required())
                                .field<&StoreOrigin::store_app_id>("store_app_id", required())
                                .field<&StoreOrigin::release>("release", required())
                                .field<&StoreOrigin::digest>("digest", required())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StoreLatest*) {
  // lenient() sets this record apart from StoreOrigin, which refuses unknown members. The array
  // form still needs its exact length: [2] fails for want of the second element.
  static const TypeDesc d = Record<StoreLatest>("StoreLatest")
                                .field<&StoreLatest::release>("release", required())
                                .field<&StoreLatest::compatible>("compatible", required())
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const InstalledAppValue*) {
  // The nullable members may be missing from an object, but the array form needs all nine
  // positions, with null for none. The doc texts are handed to the description as data, so editing
  // one changes the description itself.
  static const TypeDesc d =
      Record<InstalledAppValue>("InstalledAppValue")
          .field<&InstalledAppValue::id>("id", required())
          .field<&InstalledAppValue::builtin>(
              "builtin", required("쉘에 포함된 기본 앱인가. 기본 앱은 지울 수 없고 스토어 판으로 바꾸지 않는다."))
          .field<&InstalledAppValue::name>("name", required())
          .field<&InstalledAppValue::version>("version", required())
          .field<&InstalledAppValue::origin>("origin", nullable())
          .field<&InstalledAppValue::latest>("latest", nullable())
          .field<&InstalledAppValue::installed_version>("installed_version", nullable())
          .field<&InstalledAppValue::modified>("modified", required())
          .field<&InstalledAppValue::icon>(
              "icon", nullable("이 앱의 아이콘을 그리는 미디어 참조. 앱 정의에 아이콘이 없으면 null"))
          .doc("식 변수 $apps의 각 항목. 출처 없는 앱의 관련 값은 null이다.")
          .lenient()
          .build();
  return d;
}

const TypeDesc& qv_describe(const UpdateAppFromStoreArgs*) {
  // replace stays an optional bool, so an absent value can be told from an explicit false.
  // StoreUpdateRequest, by contrast, folds both into false.
  static const TypeDesc d =
      Record<UpdateAppFromStoreArgs>("UpdateAppFromStoreArgs")
          .field<&UpdateAppFromStoreArgs::app_id>("app_id", required("스토어 판으로 바꾸거나 설치할 앱 id."))
          .field<&UpdateAppFromStoreArgs::store_url>(
              "store_url",
              optional("생략하면 기기에 설치된 앱의 현재 출처를 쓴다. 설치되지 않은 앱은 반드시 지정한다."))
          .field<&UpdateAppFromStoreArgs::replace>(
              "replace", optional("출처나 수정본을 스토어 판으로 명시 전환한다. 권한 검토 범위가 같으면 동의 없이 적용한다."))
          .field<&UpdateAppFromStoreArgs::device_id>(
              "device_id", optional("요청할 기기 id. 생략하면 이 MCP 연결의 기기, 그다음 활성 기기 한 대를 쓴다."))
          .field<&UpdateAppFromStoreArgs::workspace_id>("workspace_id",
                                                        optional("작업 id. 생략하면 이 MCP 연결의 작업을 쓴다."))
          .doc("MCP `update_app_from_store` 입력.")
          .build();
  return d;
}

}  // namespace qv::decl
