/*
 * Turns secret values into sealed text and back with libsodium, under a key that is read from a
 * file, created there on first use, or made in memory. Both factories start the library before
 * they touch a key. seal puts nonce, ciphertext and tag into one buffer and encodes it; open takes
 * the same buffer apart. Layout, prefix and associated data therefore have to change in both
 * together, or values already stored stop opening.
 */
#include "orchestrator/workers/secret_seal.h"
#include "platform/text/base64.h"
#include "platform/text/random.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qv::workers {
namespace {

void ensure_sodium() {
  // sodium_init gives 1 when the library was set up before, hence >= 0 and not == 0. The static
  // runs it once, also when threads arrive together.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

// The zero bytes keep the borders of the ids: "ab" + "c" and "a" + "bc" would otherwise join to
// the same bytes, and a value could open in the other place.
std::string associated_data(std::string_view account_id, std::string_view app_id, std::string_view secret_id) {
  std::string ad;
  ad.reserve(account_id.size() + app_id.size() + secret_id.size() + 2);
  ad.append(account_id).push_back('\0');
  ad.append(app_id).push_back('\0');
  ad.append(secret_id);
  return ad;
}

// Has to match what text::base64url_encode writes in seal.
constexpr int kBase64 = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

}  // namespace

std::string random_token() {
  return text::random_base64url(32);
}

Result<SecretSealer, std::string> SecretSealer::from_key_file(const std::filesystem::path& key_file) {
  ensure_sodium();
  SecretSealer sealer;
  int fd = ::open(key_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Only a missing file leads to a new key. Other failures, such as a symbolic link refused by
  // O_NOFOLLOW, end in the error below, because a new key would make the values sealed so far
  // unreadable.
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(key_file.parent_path(), ec);
    crypto_aead_xchacha20poly1305_ietf_keygen(sealer.key_.data());
    std::string temp = key_file.string() + ".new";
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return Err(key_file.string() + ": " + std::strerror(errno));
    bool ok = ::write(out, sealer.key_.data(), sealer.key_.size()) == static_cast<ssize_t>(sealer.key_.size()) &&
              ::fsync(out) == 0;
    // Saved before close, which may change errno.
    int e = errno;
    ::close(out);
    // A key written by a racing first use wins; both then read the same file.
    if (!ok || ::link(temp.c_str(), key_file.c_str()) != 0) {
      if (ok) e = errno;
      ::unlink(temp.c_str());
      // link, unlike rename, does not replace an existing name. EEXIST means the key file has
      // appeared since the first open, so the key made here is dropped and that file is read.
      if (e != EEXIST) return Err(key_file.string() + ": " + std::strerror(e));
    } else {
      ::unlink(temp.c_str());
      return sealer;
    }
    fd = ::open(key_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return Err(key_file.string() + ": " + std::strerror(errno));
  struct stat st {};
  // Checks the open descriptor, not the path, so the file examined is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(sealer.key_.size())) {
    ::close(fd);
    return Err(key_file.string() + ": not a key file of 32 bytes");
  }
  // 0644 & 077 is 044 and is refused; 0600 and 0400 leave 0 and pass.
  if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return Err(key_file.string() + ": readable by others; its mode must be 0600 and its owner this user");
  }
  ssize_t got = ::read(fd, sealer.key_.data(), sealer.key_.size());
  ::close(fd);
  if (got != static_cast<ssize_t>(sealer.key_.size())) return Err(key_file.string() + ": short read");
  return sealer;
}

SecretSealer SecretSealer::ephemeral() {
  ensure_sodium();
  SecretSealer sealer;
  crypto_aead_xchacha20poly1305_ietf_keygen(sealer.key_.data());
  return sealer;
}

std::string SecretSealer::seal(std::string_view value, std::string_view account_id, std::string_view app_id,
                               std::string_view secret_id) const {
  std::string ad = associated_data(account_id, app_id, secret_id);
  // 24 bytes of nonce, the ciphertext as long as the value, 16 bytes of tag: a value of 10 bytes
  // gives 50, which is 67 characters of Base64 and 75 with the prefix.
  std::vector<unsigned char> box(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + value.size() +
                                 crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned char* nonce = box.data();
  // A nonce used twice under one key would break the encryption; 24 random bytes make a repeat
  // negligible without a stored counter.
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      box.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &len,
      reinterpret_cast<const unsigned char*>(value.data()), value.size(),
      reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce, key_.data());
  std::string out(kSealedPrefix);
  out += text::base64url_encode(std::string_view(reinterpret_cast<const char*>(box.data()), box.size()));
  return out;
}

Result<std::string, std::string> SecretSealer::open(std::string_view stored, std::string_view account_id,
                                                    std::string_view app_id, std::string_view secret_id) const {
  if (stored.substr(0, kSealedPrefix.size()) != kSealedPrefix) return std::string(stored);
  std::string_view text = stored.substr(kSealedPrefix.size());
  std::vector<unsigned char> box(text.size());
  std::size_t box_len = 0;
  // The minimum of 40 bytes keeps the subtraction below from wrapping; exactly 40 is a sealed
  // empty value.
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &box_len, nullptr, kBase64) != 0 ||
      box_len < crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return Err(std::string("sealed secret value is malformed"));
  }
  std::string ad = associated_data(account_id, app_id, secret_id);
  std::string value(box_len - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES - crypto_aead_xchacha20poly1305_ietf_ABYTES,
                    '\0');
  unsigned long long len = 0;
  // A wrong key, another place and changed bytes all fail the same tag check, so the error cannot
  // tell them apart.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(value.data()), &len, nullptr,
          box.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, box_len - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
          reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), box.data(), key_.data()) != 0) {
    return Err(std::string("sealed secret value does not open with this server's key"));
  }
  value.resize(len);
  return value;
}

}  // namespace qv::workers
