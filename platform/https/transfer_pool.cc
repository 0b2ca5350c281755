/*
 * Keeps libcurl easy handles for reuse and ties them to one share object for DNS and TLS session
 * data. An exchange takes a handle, sets its options, runs and gives the handle back, which clears
 * those options. One mutex guards the idle list, while libcurl locks the shared data through
 * callbacks into a separate set of mutexes.
 */
#include "platform/https/transfer_pool.h"

#include <curl/curl.h>

#include <array>

namespace qv::https {

namespace {

// Bounds only idle handles, not those in use; a ninth one given back is destroyed along with its
// connections.
constexpr std::size_t kIdleLimit = 8;

}  // namespace

struct TransferPool::Locks {
  // One mutex per kind of shared data, indexed by libcurl's own enum, so DNS look-ups do not wait
  // for TLS session access.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> by_kind;
};

namespace {

void lock_data(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<TransferPool::Locks*>(user)->by_kind[data].lock();
}

void unlock_data(CURL*, curl_lock_data data, void* user) {
  static_cast<TransferPool::Locks*>(user)->by_kind[data].unlock();
}

}  // namespace

Result<std::shared_ptr<TransferPool>, std::string> TransferPool::create() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLSH* sh = curl_share_init();
  if (sh == nullptr) return Err(std::string("the HTTP client's shared look-ups could not be created"));
  std::shared_ptr<TransferPool> out(new TransferPool());
  out->share_ = sh;
  out->locks_ = std::make_unique<Locks>();
  CURLSHcode rc = curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, lock_data);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, unlock_data);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(sh, CURLSHOPT_USERDATA, static_cast<void*>(out->locks_.get()));
  for (curl_lock_data kind : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
    if (rc == CURLSHE_OK) rc = curl_share_setopt(sh, CURLSHOPT_SHARE, kind);
  // The share already belongs to out, so the destructor releases it on this return.
  if (rc != CURLSHE_OK) return Err(std::string(curl_share_strerror(rc)));
  return out;
}

TransferPool::~TransferPool() {
  // Handles go first because libcurl refuses to free a share that is still attached to one. The
  // mutexes outlive this body, so the lock callbacks still work during cleanup.
  for (void* c : idle_) curl_easy_cleanup(static_cast<CURL*>(c));
  if (share_ != nullptr) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

bool may_reuse_connection(std::string_view method) {
  for (std::string_view safe : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"})
    if (method == safe) return true;
  return false;
}

void set_connection_reuse(void* easy, std::string_view method) {
  // GET sets 0 and POST sets 1. The comparison is case-sensitive, so "get" also gets a fresh
  // connection.
  curl_easy_setopt(static_cast<CURL*>(easy), CURLOPT_FRESH_CONNECT, may_reuse_connection(method) ? 0L : 1L);
}

void* TransferPool::take() {
  CURL* c = nullptr;
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      c = static_cast<CURL*>(idle_.back());
      idle_.pop_back();
    }
  }
  if (c == nullptr) c = curl_easy_init();
  if (c != nullptr) curl_easy_setopt(c, CURLOPT_SHARE, static_cast<CURLSH*>(share_));
  return c;
}

void TransferPool::give_back(void* easy) {
  CURL* c = static_cast<CURL*>(easy);
  curl_easy_reset(c);  // nothing of the exchange it served stays set; its connections stay open
  {
    std::lock_guard lock(mu_);
    if (idle_.size() < kIdleLimit) {
      idle_.push_back(c);
      return;
    }
  }
  curl_easy_cleanup(c);
}

}  // namespace qv::https
