/*
 * Tells the codec how data source declarations look in JSON: which key fills which member, which
 * keys may be left out, and which tag selects which struct. Each qv_describe overload builds its
 * description on the first call, in a function-local static, and returns a reference to that same
 * object from then on. The records describe one struct each; the two unions tie a tag string to an
 * alternative by its index. SourceDecl chooses by `kind`, and its store alternative is chosen once
 * more by `store`.
 */
#include "contract/definition/data_source.h"

#include <string_view>

#include "contract/definition/block_field_opts.h"

namespace qv::def {

namespace {
using block_fields::kDefault;
using block_fields::kDefaultOmitEmpty;
using block_fields::kDefaultOmitFalse;
using block_fields::kOpt;
using block_fields::since;
using block_fields::with_doc;
}  // namespace

// The two names say which union and alternative this record belongs to. The tag text found in the
// JSON, lowercase "index", is set in the StoreSource union below, not here.
const codec::TypeDesc& qv_describe(const IndexStoreSource*) {
  static const codec::TypeDesc d = codec::Record<IndexStoreSource>::variant_of("StoreSource", "Index")
                                       .field<&IndexStoreSource::permission>("permission")
                                       .field<&IndexStoreSource::server>("server")
                                       .field<&IndexStoreSource::refresh_secs>("refresh_secs", kOpt)
                                       .build();
  return d;
}

// Differs from the index record by `id`, which has no options, just like `permission` and
// `server`; only `refresh_secs` is marked with kOpt.
const codec::TypeDesc& qv_describe(const AppStoreSource*) {
  static const codec::TypeDesc d = codec::Record<AppStoreSource>::variant_of("StoreSource", "App")
                                       .field<&AppStoreSource::permission>("permission")
                                       .field<&AppStoreSource::server>("server")
                                       .field<&AppStoreSource::id>("id")
                                       .field<&AppStoreSource::refresh_secs>("refresh_secs", kOpt)
                                       .build();
  return d;
}

// There is no `refresh_secs` key here because the struct has no such member.
const codec::TypeDesc& qv_describe(const IndexesStoreSource*) {
  static const codec::TypeDesc d = codec::Record<IndexesStoreSource>::variant_of("StoreSource", "Indexes")
                                       .field<&IndexesStoreSource::permission>("permission")
                                       .field<&IndexesStoreSource::servers>("servers")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const StoreSource*) {
  // The template numbers are positions in the std::variant base of StoreSource, so "app" at 1
  // means AppStoreSource. Reordering the alternatives in the header without changing these numbers
  // would attach a tag to the wrong struct.
  static const codec::TypeDesc d = codec::Union<StoreSource>("StoreSource")
                                       .internally_tagged("store")
                                       .doc("스토어 원천은 종류별로 필요한 값을 선언한다.")
                                       .variant<0>("index")
                                       .variant<1>("app")
                                       .variant<2>("indexes")
                                       .build();
  return d;
}

// Options follow the member types: kOpt goes with the std::optional members, and the default
// family with members that start with a usable value (an empty map, Json, false). `watch` and
// `optional` are built from the inside out: base option, then doc text, then the edition mark, 48
// and 71 respectively, noted as part of the contract.
const codec::TypeDesc& qv_describe(const RequestSource*) {
  static const codec::TypeDesc d = codec::Record<RequestSource>::variant_of("SourceDecl", "Request")
                                       .field<&RequestSource::permission>("permission")
                                       .field<&RequestSource::path>("path")
                                       .field<&RequestSource::query>("query", kDefaultOmitEmpty)
                                       .field<&RequestSource::format>("format", kDefault)
                                       .field<&RequestSource::refresh_secs>("refresh_secs", kOpt)
                                       .field<&RequestSource::page>("page", kOpt)
                                       .field<&RequestSource::watch>("watch", since(48, with_doc(kOpt, "이 원천을 다시 받을 때를 정하는 상류 스트림의 알림 규칙."), codec::EditionNote::Contract))
                                       .field<&RequestSource::optional>("optional", since(71, with_doc(kDefaultOmitFalse, "켜면 값이 없는 동안(첫 받기 전, 첫 받기 실패) 그 원천을 읽는 식이 기다리거나 실패하지 않고\n그 원천을 없는 값으로 읽는다. 첫 받기가 실패하면 창 알림과 다시 받기는 그대로 나온다."), codec::EditionNote::Contract))
                                       .build();
  return d;
}

// Shares the `format` default with the request source, but has no query, paging or watch keys.
const codec::TypeDesc& qv_describe(const FileSource*) {
  static const codec::TypeDesc d = codec::Record<FileSource>::variant_of("SourceDecl", "File")
                                       .field<&FileSource::permission>("permission")
                                       .field<&FileSource::path>("path")
                                       .field<&FileSource::format>("format", kDefault)
                                       .field<&FileSource::refresh_secs>("refresh_secs", kOpt)
                                       .build();
  return d;
}

// `dir` is the one optional Binding among the sources, hence kOpt. `recursive` uses plain kDefault
// whereas `optional` of a request uses kDefaultOmitFalse, although both members start as false.
const codec::TypeDesc& qv_describe(const FolderSource*) {
  static const codec::TypeDesc d = codec::Record<FolderSource>::variant_of("SourceDecl", "Folder")
                                       .field<&FolderSource::permission>("permission")
                                       .field<&FolderSource::dir>("dir", kOpt)
                                       .field<&FolderSource::recursive>("recursive", kDefault)
                                       .field<&FolderSource::extensions>("extensions", kDefaultOmitEmpty)
                                       .field<&FolderSource::refresh_secs>("refresh_secs", kOpt)
                                       .build();
  return d;
}

// A store source holds nothing but its store source, tagged again in the same object.
const codec::TypeDesc& qv_describe(const SourceDecl*) {
  // The numbers again follow the alternative order in the header. For example, {"kind": "store",
  // "store": "app", ...} takes alternative 1 by `kind`, then alternative 1 of StoreSource by
  // `store`, and the remaining keys `permission`, `server` and `id` fill an AppStoreSource from
  // the same object.
  static const codec::TypeDesc d = codec::Union<SourceDecl>("SourceDecl")
                                       .internally_tagged("kind")
                                       .doc("원천 하나. `kind`로 가른다. 이름은 소문자로 시작하고 소문자, 숫자, `_`로 1~32자다(식에서 `$data.이름`으로 읽는다).\n값 자리([`Binding`])의 식은 `$state`만 본다. 값이 null이면 그 원천을 부르지 않는다(`idle`).")
                                       .variant<0>({"request", {}, "연결, 공개 HTTPS 또는 기기 성능 모듈에 GET을 보낸다. `permission`은 해당 모듈의 권한 id다.\n`path`는 연결의 주소 아래 경로로 `/`로 시작한다. `query`의 값은 문자열로 바꿔 붙인다(null이면 그 키를 뺀다).\n응답이 2xx가 아니면 실패다."})
                                       .variant<1>({"store", {}, "정적 스토어의 색인 또는 앱 상세를 읽는다."})
                                       .variant<2>({"file", {}, "기기마다 고른 폴더(모듈 `files`)의 파일 하나를 읽는다. `path`는 [`FileRef`]의 경로 규칙을 따른다.\n없는 파일이면 실패다. `json`이면 JSON으로 읽고, 읽지 못하면 실패다."})
                                       .variant<3>({"folder", {}, "기기마다 고른 폴더(모듈 `files`)의 항목 목록. 값은 [`FolderEntry`] 배열이다.\n`dir`이 없으면 고른 폴더 자체다. `recursive`면 하위 폴더까지 내려간다. `extensions`가 있으면 그 확장자의\n파일과(재귀가 아니면) 폴더만 낸다. 이름이 `.`로 시작하는 항목은 뺀다. 폴더 먼저, 그다음 경로순(대소문자 무시)."})
                                       .build();
  return d;
}

}  // namespace qv::def
