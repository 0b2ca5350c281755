// Descriptions of the store files and of the values made of them.
#include "core/store_client/store_records.h"

#include "contract/codec/describe.h"

namespace qv::store {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;

namespace {

// A record that lacks such a member does not decode, and decode_store_record reports that as
// STORECLIENT_JSON_INVALID with the codec's text. An empty list still counts as present.
FieldOpts required() { return FieldOpts{.presence = Presence::Required}; }
// Absent or null: none; written as null.
FieldOpts nullable() { return FieldOpts{.presence = Presence::Optional, .omit = Omit::Never}; }

}  // namespace

// The pointer parameter has no name and is never read: its type alone picks the overload. The
// static local is built once, on the first call, and later calls return the same object; the other
// descriptions below work the same way. Hash and size are required because the release check tests
// the files against them, while format, source and license may be missing or null. The record
// carries no path of its own.
const TypeDesc& qv_describe(const ManifestFile*) {
  static const TypeDesc d = Record<ManifestFile>("ManifestFile")
                                .field<&ManifestFile::sha256>("sha256", required())
                                .field<&ManifestFile::bytes>("bytes", required())
                                .field<&ManifestFile::format>("format", nullable())
                                .field<&ManifestFile::source>("source", nullable())
                                .field<&ManifestFile::license>("license", nullable())
                                .lenient()
                                .build();
  return d;
}

// fetch_store_detail compares store_app_id and release with the app and release it is reading, and
// takes requires, permissions and badges from here; the name, summary and other texts of a detail
// come from RawDetail instead. The C++ member is `requires_` because `requires` is a keyword since
// C++20, while the JSON name has no underscore. A top-level "connections" has no field here:
// StoreBundle holds it apart, as plain JSON.
const TypeDesc& qv_describe(const Manifest*) {
  static const TypeDesc d = Record<Manifest>("Manifest")
                                .field<&Manifest::format>("format", required())
                                .field<&Manifest::store_app_id>("store_app_id", required())
                                .field<&Manifest::release>("release", required())
                                .field<&Manifest::name>("name", required())
                                .field<&Manifest::summary>("summary", required())
                                .field<&Manifest::description>("description", required())
                                .field<&Manifest::category>("category", required())
                                .field<&Manifest::publisher>("publisher", required())
                                .field<&Manifest::published_at>("published_at", required())
                                .field<&Manifest::icon>("icon", nullable())
                                .field<&Manifest::screenshots>("screenshots", required())
                                .field<&Manifest::requires_>("requires", required())
                                .field<&Manifest::permissions>("permissions", required())
                                .field<&Manifest::badges>("badges", required())
                                .field<&Manifest::files>("files", required())
                                .lenient()
                                .build();
  return d;
}

// One entry of a store's index as received. Its icon is still a path, which fetch_store_index
// tests against the item's release folder before making a media reference of it. Items are decoded
// as part of RawIndex, so one without a required member fails the whole index and not just itself,
// while a missing or null icon merely leaves the item without a picture.
const TypeDesc& qv_describe(const RawItem*) {
  static const TypeDesc d = Record<RawItem>("RawItem")
                                .field<&RawItem::id>("id", required())
                                .field<&RawItem::name>("name", required())
                                .field<&RawItem::summary>("summary", required())
                                .field<&RawItem::category>("category", required())
                                .field<&RawItem::publisher>("publisher", required())
                                .field<&RawItem::release>("release", required())
                                .field<&RawItem::icon>("icon", nullable())
                                .field<&RawItem::badges>("badges", required())
                                .field<&RawItem::requires_>("requires", required())
                                .field<&RawItem::updated_at>("updated_at", required())
                                .lenient()
                                .build();
  return d;
}

// read_store_json has already held "format" to 1 by the time this record is decoded, so the field
// only carries a checked number on to StoreIndexValue. A store without apps still has to send
// "items", as an empty list.
const TypeDesc& qv_describe(const RawIndex*) {
  static const TypeDesc d = Record<RawIndex>("RawIndex")
                                .field<&RawIndex::format>("format", required())
                                .field<&RawIndex::generated_at>("generated_at", required())
                                .field<&RawIndex::items>("items", required())
                                .lenient()
                                .build();
  return d;
}

// Used on both sides: decoded as part of RawDetail, then moved unchanged into StoreDetailValue.
// Renaming a field here therefore changes both what a store must send and what the detail value
// holds. `manifest` is a path relative to the store, and fetch_store_detail accepts nothing but
// the release's folder followed by "manifest.json".
const TypeDesc& qv_describe(const StoreRelease*) {
  static const TypeDesc d = Record<StoreRelease>("StoreRelease")
                                .field<&StoreRelease::release>("release", required())
                                .field<&StoreRelease::published_at>("published_at", required())
                                .field<&StoreRelease::manifest>("manifest", required())
                                .lenient()
                                .build();
  return d;
}

// `release` is the current release and must equal that of the first entry in `releases`. This
// description does not enforce that, nor that the list has an entry; fetch_store_detail tests both
// after decoding. Icon and screenshots are paths here, which must lie in the "assets/" and
// "screenshots/" folders of the current release.
const TypeDesc& qv_describe(const RawDetail*) {
  static const TypeDesc d = Record<RawDetail>("RawDetail")
                                .field<&RawDetail::format>("format", required())
                                .field<&RawDetail::id>("id", required())
                                .field<&RawDetail::name>("name", required())
                                .field<&RawDetail::summary>("summary", required())
                                .field<&RawDetail::description>("description", required())
                                .field<&RawDetail::category>("category", required())
                                .field<&RawDetail::publisher>("publisher", required())
                                .field<&RawDetail::release>("release", required())
                                .field<&RawDetail::icon>("icon", nullable())
                                .field<&RawDetail::screenshots>("screenshots", required())
                                .field<&RawDetail::releases>("releases", required())
                                .lenient()
                                .build();
  return d;
}

// The members of RawItem plus `compatible`, which is worked out from `requires` and what this
// shell supports. The icon is a media reference by now, and an item without one is written with a
// null "icon". Unlike the records that come from a store, this one is not lenient. A field added
// to RawItem reaches this value only when it is added here and moved over in fetch_store_index.
const TypeDesc& qv_describe(const StoreIndexItem*) {
  static const TypeDesc d = Record<StoreIndexItem>("StoreIndexItem")
                                .field<&StoreIndexItem::id>("id", required())
                                .field<&StoreIndexItem::name>("name", required())
                                .field<&StoreIndexItem::summary>("summary", required())
                                .field<&StoreIndexItem::category>("category", required())
                                .field<&StoreIndexItem::publisher>("publisher", required())
                                .field<&StoreIndexItem::release>("release", required())
                                .field<&StoreIndexItem::icon>("icon", nullable())
                                .field<&StoreIndexItem::badges>("badges", required())
                                .field<&StoreIndexItem::requires_>("requires", required())
                                .field<&StoreIndexItem::updated_at>("updated_at", required())
                                .field<&StoreIndexItem::compatible>("compatible", required())
                                .build();
  return d;
}

// `server` does not come from the document: fetch_store_index fills it with the address of the
// store it asked. StoreLatestReleases::record normalizes that address to find the entry to update,
// so the value has to keep it.
const TypeDesc& qv_describe(const StoreIndexValue*) {
  static const TypeDesc d = Record<StoreIndexValue>("StoreIndexValue")
                                .field<&StoreIndexValue::format>("format", required())
                                .field<&StoreIndexValue::generated_at>("generated_at", required())
                                .field<&StoreIndexValue::server>("server", required())
                                .field<&StoreIndexValue::items>("items", required())
                                .build();
  return d;
}

// Brings three sources together: texts, icon, screenshots and releases from RawDetail; requires,
// permissions and badges from the current manifest; server and compatible from the access and this
// shell. Screenshots are media references in the order the store listed them.
const TypeDesc& qv_describe(const StoreDetailValue*) {
  static const TypeDesc d = Record<StoreDetailValue>("StoreDetailValue")
                                .field<&StoreDetailValue::format>("format", required())
                                .field<&StoreDetailValue::id>("id", required())
                                .field<&StoreDetailValue::name>("name", required())
                                .field<&StoreDetailValue::summary>("summary", required())
                                .field<&StoreDetailValue::description>("description", required())
                                .field<&StoreDetailValue::category>("category", required())
                                .field<&StoreDetailValue::publisher>("publisher", required())
                                .field<&StoreDetailValue::release>("release", required())
                                .field<&StoreDetailValue::icon>("icon", nullable())
                                .field<&StoreDetailValue::screenshots>("screenshots", required())
                                .field<&StoreDetailValue::releases>("releases", required())
                                .field<&StoreDetailValue::server>("server", required())
                                .field<&StoreDetailValue::compatible>("compatible", required())
                                .field<&StoreDetailValue::requires_>("requires", required())
                                .field<&StoreDetailValue::permissions>("permissions", required())
                                .field<&StoreDetailValue::badges>("badges", required())
                                .build();
  return d;
}

}  // namespace qv::store
