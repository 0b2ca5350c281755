#pragma once
// What the user granted on this device, kept in "device.json": a folder granted to one window, an
// app allowed the PC's files, an app's consent for one known folder and an app allowed to start a
// declared process. Every member is required; readers skip keys the records do not declare.

#include <string>
#include <variant>

#include "contract/definition/permission.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::core {

struct Grant {
  std::string window_id;
  std::string permission;
  std::string root_path;
  std::string root_name;
  std::string granted_at;
  bool operator==(const Grant&) const = default;
};

struct PcAccess {
  std::string app_id;
  std::string permission;
  std::string granted_at;
  bool operator==(const PcAccess&) const = default;
};

struct DefaultFolderAccess {
  std::string app_id;
  std::string permission;
  def::KnownFolder folder = def::KnownFolder::Documents;
  def::FileAccess access = def::FileAccess::Read;
  std::string granted_at;
  bool operator==(const DefaultFolderAccess&) const = default;
};

struct ProcessAccess {
  std::string app_id;
  std::string permission;
  std::string spec_hash;
  std::string granted_at;
  bool operator==(const ProcessAccess&) const = default;
};

const codec::TypeDesc& qv_describe(const Grant*);
const codec::TypeDesc& qv_describe(const PcAccess*);
const codec::TypeDesc& qv_describe(const DefaultFolderAccess*);
const codec::TypeDesc& qv_describe(const ProcessAccess*);

// The answer to preparing or allowing a window's default folder, tagged by "status": the folder granted
// ("ready"), the person's consent still to be asked for a known folder and access ("consent_required"),
// or no such folder on this device ("unavailable").
struct DefaultFolderReady {
  Grant grant;
  friend bool operator==(const DefaultFolderReady&, const DefaultFolderReady&) = default;
};
struct DefaultFolderConsentRequired {
  def::KnownFolder folder = def::KnownFolder::Documents;
  def::FileAccess access = def::FileAccess::Read;
  friend bool operator==(const DefaultFolderConsentRequired&, const DefaultFolderConsentRequired&) = default;
};
struct DefaultFolderUnavailable {
  friend bool operator==(const DefaultFolderUnavailable&, const DefaultFolderUnavailable&) = default;
};
using DefaultFolderResult = std::variant<DefaultFolderReady, DefaultFolderConsentRequired, DefaultFolderUnavailable>;
const codec::TypeDesc& qv_describe(const DefaultFolderReady*);
const codec::TypeDesc& qv_describe(const DefaultFolderConsentRequired*);
const codec::TypeDesc& qv_describe(const DefaultFolderUnavailable*);
const codec::TypeDesc& qv_describe(const DefaultFolderResult*);

}  // namespace qv::core
