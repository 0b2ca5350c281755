#include "contract/definition/permission.h"

namespace qv::def {

namespace {
constexpr codec::FieldOpts kOpt{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfNone};
constexpr codec::FieldOpts kDefault{.presence = codec::Presence::Defaulted};
}  // namespace

const codec::TypeDesc& qv_describe(const FileAccess*) {
  static const codec::TypeDesc d = codec::Enumeration<FileAccess>("FileAccess", {"read", "readwrite"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const FilesScope*) {
  static const codec::TypeDesc d = codec::Enumeration<FilesScope>("FilesScope", {"folder", "pc"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const KnownFolder*) {
  static const codec::TypeDesc d =
      codec::Enumeration<KnownFolder>("KnownFolder",
                                      {"desktop", "documents", "downloads", "pictures", "music", "videos"})
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FilesPermission*) {
  static const codec::TypeDesc d = codec::Record<FilesPermission>::variant_of("PermissionDecl", "Files")
                                       .field<&FilesPermission::id>("id")
                                       .field<&FilesPermission::access>("access")
                                       .field<&FilesPermission::label>("label")
                                       .field<&FilesPermission::scope>("scope", kDefault)
                                       .field<&FilesPermission::default_folder>("default_folder", kOpt)
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ConnectionPermission*) {
  static const codec::TypeDesc d = codec::Record<ConnectionPermission>::variant_of("PermissionDecl", "Connection")
                                       .field<&ConnectionPermission::id>("id")
                                       .field<&ConnectionPermission::connection>("connection")
                                       .field<&ConnectionPermission::access>("access")
                                       .field<&ConnectionPermission::label>("label")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const HttpPermission*) {
  static const codec::TypeDesc d = codec::Record<HttpPermission>::variant_of("PermissionDecl", "Http")
                                       .field<&HttpPermission::id>("id")
                                       .field<&HttpPermission::label>("label")
                                       .field<&HttpPermission::base_url>("base_url")
                                       .field<&HttpPermission::paths>("paths")
                                       .field<&HttpPermission::access>("access", kDefault)
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProcessPermission*) {
  static const codec::TypeDesc d = codec::Record<ProcessPermission>::variant_of("PermissionDecl", "Process")
                                       .field<&ProcessPermission::id>("id")
                                       .field<&ProcessPermission::label>("label")
                                       .field<&ProcessPermission::command>("command", kOpt)
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProfilerPermission*) {
  static const codec::TypeDesc d = codec::Record<ProfilerPermission>::variant_of("PermissionDecl", "Profiler")
                                       .field<&ProfilerPermission::id>("id")
                                       .field<&ProfilerPermission::label>("label")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const StorePermission*) {
  static const codec::TypeDesc d = codec::Record<StorePermission>::variant_of("PermissionDecl", "Store")
                                       .field<&StorePermission::id>("id")
                                       .field<&StorePermission::label>("label")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const PermissionDecl*) {
  static const codec::TypeDesc d = codec::Union<PermissionDecl>("PermissionDecl")
                                       .internally_tagged("module")
                                       .doc("A permission the app declares it will use, tagged by its module.")
                                       .variant<0>("files")
                                       .variant<1>("connection")
                                       .variant<2>("http")
                                       .variant<3>("process")
                                       .variant<4>("profiler")
                                       .variant<5>("store")
                                       .build();
  return d;
}

}  // namespace qv::def
