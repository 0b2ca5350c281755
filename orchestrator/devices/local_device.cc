/*
 * Keeps the server's own token in a private file and registers the local shell as a device row.
 * The token is either created together with its file or read from the file that is already there.
 * Registration does not touch the file: it takes the token from `state.local_token`, which
 * therefore has to be filled in first. Failures are returned as plain text.
 */
#include "orchestrator/devices/local_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/private_files.h"
#include "orchestrator/db/utilities.h"
#include "platform/sql/statement.h"
#include "platform/text/random.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::orch {

namespace {

// Takes the error number as an argument so that callers can save `errno` before further system
// calls change it.
std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

// The text without Unicode white space at both ends; nothing when it is not UTF-8.
std::optional<std::string> trim_utf8(std::string_view text) {
  if (!qv::text::is_valid_utf8(text)) return std::nullopt;
  return std::string(qv::text::trim_unicode_white_space(text));
}

}  // namespace

std::string random_bytes_32() { return text::random_base64url(32); }

Result<std::string, std::string> load_or_create_orchestrator_token(const std::filesystem::path& token_path) {
  // A bare file name has no parent path, so there is no folder to create.
  if (token_path.has_parent_path() && !token_path.parent_path().empty()) {
    auto made = create_private_folder(token_path.parent_path());
    if (!made) return Err(made.error());
  }
  // O_EXCL makes the check for an existing file and its creation one step. If two processes start
  // together, only one creates the file, and an existing token is never overwritten.
  int fd = ::open(token_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string token = random_bytes_32();
    std::size_t written = 0;
    while (written < token.size()) {
      // A write may accept fewer bytes than asked. If 20 of 43 go out, the next round sends the
      // remaining 23 from offset 20.
      ssize_t n = ::write(fd, token.data() + written, token.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved first, because `close` may change `errno`.
        int e = errno;
        ::close(fd);
        return Err(os_error_text(e));
      }
      written += static_cast<std::size_t>(n);
    }
    // Flushes the file's content before the token is handed out, so a failure to store it is
    // reported here.
    if (::fsync(fd) != 0) {
      int e = errno;
      ::close(fd);
      return Err(os_error_text(e));
    }
    ::close(fd);
    return token;
  }
  // Only an existing file leads on to reading; any other reason, such as a denied permission, is
  // final.
  if (errno != EEXIST) return Err(os_error_text(errno));
  int in = ::open(token_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Err(os_error_text(errno));
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(in);
      return Err(os_error_text(e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(in);
  // Trimming lets a file that ends in a newline work: "abc\n" gives "abc". A file of nothing but
  // white space becomes empty and fails below.
  auto trimmed = trim_utf8(text);
  if (!trimmed) return Err(std::string("stream did not contain valid UTF-8"));
  if (trimmed->empty()) return Err(std::string("토큰 파일이 비어 있습니다"));
  return std::move(*trimmed);
}

Result<std::pair<std::string, std::string>, std::string> register_local_device(OrchestratorState& state,
                                                                               std::string_view device_name) {
  std::string id(kLocalDeviceId);
  std::string token = state.local_token;
  auto account = mcp_principal_account_id(state);
  if (!account) return Err(account.error().message);
  auto db = lock_database(state);
  if (!db) return Err(err_server_database_lock_failed().message);
  // The row receives only the hash; the plain token goes back to the caller.
  std::string hash = sha256_hex(token);
  std::string now = format_rfc3339(std::chrono::system_clock::now(), false, true);
  // On a repeated registration the name and hash are replaced and a revocation is lifted.
  // `account_id` and `created_at` are not in the update list, so they keep the values of the first
  // insert.
  auto done = sql::execute(**db,
                           "INSERT INTO devices(id,name,account_id,token_sha256,created_at) VALUES(?1,?2,?3,?4,?5) "
                           "ON CONFLICT(id) DO UPDATE SET name=excluded.name,token_sha256=excluded.token_sha256,"
                           "revoked_at=NULL",
                           {id, std::string(device_name), *account, hash, now});
  if (!done) return Err(done.error().text);
  return std::pair{std::move(id), std::move(token)};
}

}  // namespace qv::orch
