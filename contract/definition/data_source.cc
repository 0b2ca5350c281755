#include "contract/definition/data_source.h"

#include <string_view>

namespace qv::def {

namespace {
constexpr codec::FieldOpts kOpt{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfNone};
constexpr codec::FieldOpts kDefault{.presence = codec::Presence::Defaulted};
constexpr codec::FieldOpts kDefaultOmitEmpty{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfEmpty};
constexpr codec::FieldOpts kDefaultOmitFalse{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfFalse};
}  // namespace

const codec::TypeDesc& qv_describe(const IndexStoreSource*) {
  static const codec::TypeDesc d = codec::Record<IndexStoreSource>::variant_of("StoreSource", "Index")
                                       .field<&IndexStoreSource::permission>("permission")
                                       .field<&IndexStoreSource::server>("server")
                                       .field<&IndexStoreSource::refresh_secs>("refresh_secs", kOpt)
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppStoreSource*) {
  static const codec::TypeDesc d = codec::Record<AppStoreSource>::variant_of("StoreSource", "App")
                                       .field<&AppStoreSource::permission>("permission")
                                       .field<&AppStoreSource::server>("server")
                                       .field<&AppStoreSource::id>("id")
                                       .field<&AppStoreSource::refresh_secs>("refresh_secs", kOpt)
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const IndexesStoreSource*) {
  static const codec::TypeDesc d = codec::Record<IndexesStoreSource>::variant_of("StoreSource", "Indexes")
                                       .field<&IndexesStoreSource::permission>("permission")
                                       .field<&IndexesStoreSource::servers>("servers")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const StoreSource*) {
  static const codec::TypeDesc d = codec::Union<StoreSource>("StoreSource")
                                       .internally_tagged("store")
                                       .doc("The store data a source of kind store reads, tagged by \"store\".")
                                       .variant<0>("index")
                                       .variant<1>("app")
                                       .variant<2>("indexes")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RequestSource*) {
  static const codec::TypeDesc d = codec::Record<RequestSource>::variant_of("SourceDecl", "Request")
                                       .field<&RequestSource::permission>("permission")
                                       .field<&RequestSource::path>("path")
                                       .field<&RequestSource::query>("query", kDefaultOmitEmpty)
                                       .field<&RequestSource::format>("format", kDefault)
                                       .field<&RequestSource::refresh_secs>("refresh_secs", kOpt)
                                       .field<&RequestSource::page>("page", kOpt)
                                       .field<&RequestSource::watch>("watch", kOpt)
                                       .field<&RequestSource::optional>("optional", kDefaultOmitFalse)
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FileSource*) {
  static const codec::TypeDesc d = codec::Record<FileSource>::variant_of("SourceDecl", "File")
                                       .field<&FileSource::permission>("permission")
                                       .field<&FileSource::path>("path")
                                       .field<&FileSource::format>("format", kDefault)
                                       .field<&FileSource::refresh_secs>("refresh_secs", kOpt)
                                       .build();
  return d;
}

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
  static const codec::TypeDesc d = codec::Union<SourceDecl>("SourceDecl")
                                       .internally_tagged("kind")
                                       .doc("A named data source of the window, tagged by \"kind\".")
                                       .variant<0>("request")
                                       .variant<1>("store")
                                       .variant<2>("file")
                                       .variant<3>("folder")
                                       .build();
  return d;
}

}  // namespace qv::def
