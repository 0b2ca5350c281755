#pragma once
// The self-updater: shortly after start it asks the update endpoints for a newer release, downloads its
// installer, checks the installer's minisign signature against the built-in public key, and keeps it
// ready; every step is reported to the core as the update status. The core's "update.restart" then
// starts the installer, and the program ends.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contract/update/update_records.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {
class Core;
}

namespace qv::shell {

class ShellApp;

struct UpdaterSettings {
  // Tried in order; the placeholders {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} (also
  // percent-encoded) are replaced.
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of the minisign public key's two-line text
  std::string current_version;
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string bundle_type = "unknown";
  std::chrono::milliseconds first_delay{10000};
  std::chrono::milliseconds interval{300000};
  // Starts the installer (its bytes) and ends the program; returns only on failure (or in tests).
  std::function<Result<void, std::string>(const std::string& installer)> install;
};

// The built-in settings; QUORVELLANTA_UPDATE_ENDPOINTS (blank-separated) and QUORVELLANTA_UPDATE_PUBLIC_KEY
// replace the endpoints and the key (test set-ups, private release channels).
UpdaterSettings builtin_updater_settings();

// Whether an updater can be built from `s`: at least one endpoint, and a public key that reads as a
// minisign key.
bool updater_settings_usable(const UpdaterSettings& s);

// A release manifest's answer.
struct Release {
  std::string version;
  std::string url;
  std::string signature;  // base64 of the signature file's text; empty when the manifest has none
  json::Value manifest;
};
struct NoUpdate {};

// The minisign check of `data` against `public_key` (both as in the settings and the manifest): true
// when the signature and its trusted comment verify (legacy "Ed" and prehashed "ED" forms).
bool minisign_verify(const std::string& data, const std::string& signature_b64, const std::string& public_key_b64);

// Replaces the placeholders of one endpoint.
std::string expand_endpoint(const std::string& endpoint, const UpdaterSettings& s);

// The installer entry of a manifest for this platform, or none.
std::optional<Release> read_release(const json::Value& manifest, const UpdaterSettings& s);

class Updater {
 public:
  // `report` receives every status (the core's set_update_status).
  Updater(UpdaterSettings settings, std::function<void(core::UpdateStatus status)> report);
  ~Updater();  // stops the check task, a transfer under way included

  void start();
  // One check (with download and signature check when a release is newer); returns true when ready.
  bool check_once();
  bool has_update() const;
  // Takes the prepared installer and starts it; the error text when nothing is prepared or the start failed.
  Result<void, std::string> install_and_restart();

 private:
  void run();
  UpdaterSettings s_;
  std::function<void(core::UpdateStatus)> report_;
  mutable std::mutex slot_mu_;
  std::optional<std::string> prepared_;  // the verified installer
  std::mutex wait_mu_;
  std::condition_variable wait_cv_;
  bool stop_ = false;
  std::atomic<bool> transfers_stop_{false};  // set with stop_: a transfer under way ends
  std::thread task_;
};

// Builds the updater from the built-in settings for the app, hands it to the host and starts it; none
// (and the status left "unavailable") when the settings cannot make one.
class LinuxHost;
std::unique_ptr<Updater> start_updater(ShellApp& app, LinuxHost& host);

}  // namespace qv::shell
