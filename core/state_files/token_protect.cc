#include "core/state_files/token_protect.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/desk.h"
#include "contract/error/source_error.h"
#include "platform/text/base64.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qv::core {

namespace {

constexpr std::string_view kKeyFile = "core-secret.key";

Result<void, std::string> read_exact(int fd, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return Err(std::string("the key file is shorter than a key"));
    got += static_cast<std::size_t>(r);
  }
  return Ok();
}

}  // namespace

Result<TokenProtector, std::string> TokenProtector::for_folder(const std::filesystem::path& folder) {
  int os_code = 0;
  bool unreadable = false;
  return open_key(folder, os_code, unreadable);
}

Result<TokenProtector, std::string> TokenProtector::for_folder(const std::filesystem::path& folder,
                                                               std::optional<IoError>& unreadable) {
  int os_code = 0;
  bool there = false;
  auto p = open_key(folder, os_code, there);
  unreadable.reset();
  if (!p && there) unreadable = IoError::from_errno(os_code);
  return p;
}

Result<TokenProtector, CoreError> TokenProtector::for_saving(const std::filesystem::path& folder) {
  int os_code = 0;
  bool unreadable = false;
  auto p = open_key(folder, os_code, unreadable);
  if (p) return std::move(*p);
  // The key file could not be read or written (no free descriptor, a full disk, a read-only folder):
  // the failure of a file write, with the system's text, rather than one of turning data into text.
  if (os_code != 0) return Err(desk_local_state_temp_write_error(folder / kKeyFile, IoError::from_errno(os_code)));
  return Err(err_desk_local_state_serialize_failed(p.error()));
}

Result<TokenProtector, std::string> TokenProtector::open_key(const std::filesystem::path& folder, int& os_code,
                                                             bool& unreadable) {
  os_code = 0;
  unreadable = false;
  if (sodium_init() < 0) return Err(std::string("the crypto library did not start"));
  TokenProtector p;
  const auto path = folder / kKeyFile;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || (st.st_mode & 077) != 0) {
      ::close(fd);
      return Err("the key file " + path.string() + " may be read by other users; allow its owner only (mode 0600)");
    }
    auto r = read_exact(fd, p.key_.data(), p.key_.size());
    ::close(fd);
    if (!r) return Err(r.error() + ": " + path.string());
    return p;
  }
  if (errno != ENOENT) {
    os_code = errno;
    unreadable = true;
    return Err("cannot open the key file " + path.string() + ": " + std::strerror(errno));
  }
  randombytes_buf(p.key_.data(), p.key_.size());
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    os_code = errno;
    return Err("cannot create the key file " + path.string() + ": " + std::strerror(errno));
  }
  const ssize_t wrote = ::write(fd, p.key_.data(), p.key_.size());
  int err = wrote < 0 ? errno : wrote == static_cast<ssize_t>(p.key_.size()) ? 0 : ENOSPC;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (err != 0) {
    // No half key stays behind: the next use makes the file again.
    ::unlink(path.c_str());
    os_code = err;
    return Err("cannot write the key file " + path.string() + ": " + std::strerror(err));
  }
  return p;
}

std::string TokenProtector::protect(std::string_view token) const {
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(token.data()),
                        token.size(), box.data(), key_.data());
  return std::string(kProtectedPrefix) +
         text::base64url_encode(std::string_view(reinterpret_cast<const char*>(box.data()), box.size()));
}

Result<std::string, std::string> TokenProtector::unprotect(std::string_view stored) const {
  if (stored.substr(0, kProtectedPrefix.size()) != kProtectedPrefix) return std::string(stored);
  stored.remove_prefix(kProtectedPrefix.size());
  std::vector<unsigned char> box(stored.size());
  std::size_t len = 0;
  if (sodium_base642bin(box.data(), box.size(), stored.data(), stored.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return Err(std::string("the protected token is not well formed"));
  std::string out(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, box.data(), key_.data()) != 0)
    return Err(std::string("the protected token does not open with this user's key"));
  return out;
}

}  // namespace qv::core
