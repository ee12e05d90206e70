/*
 * Finds TCP ports on the loopback address that are free at the moment and draws random bytes as
 * hex text. A port comes from letting the system bind a short-lived socket and reading the chosen
 * number back; a pair comes from repeating this until two numbers differ. Descriptors are held by
 * a small owning class, so early returns close them too, and calls share no state.
 */
#include "cv/slsk/sidecar/local_resources.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cv/base/files.hpp"
#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

namespace {

// Callers pass errno as an argument, so it is read before their Fd closes and could change it.
std::unexpected<Error> system_failure(std::string context, int err) {
  return fail(Error(cv::files::os_error_text(err)).with_context(std::move(context)));
}

// Closes the descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, the second time perhaps one that has since been
  // reused.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// The socket is closed on return, so the port is not reserved: another process can take it before
// the caller binds it.
Result<std::uint16_t> free_local_port() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 asks the system to choose a free one.
  address.sin_port = 0;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);

  Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return system_failure("bind ephemeral port", errno);
  const int on = 1;
  if (::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(sock.get(), 128) != 0) {
    return system_failure("bind ephemeral port", errno);
  }
  // `address` still says port 0 after the bind; the number chosen has to be asked for.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return system_failure("read ephemeral port", errno);
  }
  return ntohs(bound.sin_port);
}

Result<std::pair<std::uint16_t, std::uint16_t>> two_free_local_ports() {
  auto first = free_local_port();
  if (!first) return fail(std::move(first.error()));
  // The first port is closed again before the second is asked for, so the system may hand it
  // out twice; the daemon cannot listen on both with one port.
  for (int attempt = 0; attempt < 64; ++attempt) {
    // The first port is kept and only the second is drawn again.
    auto second = free_local_port();
    if (!second) return fail(std::move(second.error()));
    if (*second != *first) return std::pair{*first, *second};
  }
  return fail(
      Error("the system gave the same port every time").with_context("bind ephemeral port"));
}

// `n` counts random bytes, not characters of the returned text.
Result<std::string> random_hex(std::size_t n) {
  Fd file(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return system_failure("open /dev/urandom", errno);
  std::vector<unsigned char> bytes(n);
  std::size_t got = 0;
  // A read may return less than asked: with 32 wanted and 20 received, the next one asks for 12 at
  // offset 20.
  while (got < n) {
    const ssize_t r = ::read(file.get(), bytes.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return system_failure("read /dev/urandom", errno);
    // Without this exit a read of zero bytes would repeat forever.
    if (r == 0) return fail(Error("unexpected end of file").with_context("read /dev/urandom"));
    got += static_cast<std::size_t>(r);
  }
  return bytes_to_hex(bytes);
}

}  // namespace cv::slsk
