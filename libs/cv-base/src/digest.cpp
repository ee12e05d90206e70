/*
 * Computes SHA-256 and MD5 through OpenSSL, a keyed 64-bit SipHash, and lower-case hex text.
 * One-shot digests reuse a context kept per thread, while an incremental Sha256 owns its context,
 * so several can be open on one thread. Hashing a file feeds its blocks to that incremental form.
 * A digest that cannot be started or finished ends the process through fatal, but a file that
 * cannot be opened or read comes back as an error.
 */
#include "cv/base/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>

#include "cv/base/files.hpp"

namespace cv::digest {

namespace {

// The algorithms fetched once: the implicit fetch of each call takes a lock the reading
// threads share.
const EVP_MD* sha256_md() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // A failed fetch stays null for the life of the process, and each call then takes the built-in
  // algorithm.
  return fetched ? fetched : EVP_sha256();
}

const EVP_MD* md5_md() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched ? fetched : EVP_md5();
}

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// One digest of `bytes` into `out`, which holds exactly the algorithm's size. A context per
// thread, kept: making and freeing one for each digest cost more than a short digest itself.
template <std::size_t N>
std::array<std::uint8_t, N> digest_of(const EVP_MD* md, std::string_view bytes) {
  thread_local const Context ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::array<std::uint8_t, N> out{};
  // Final writes the algorithm's whole size whatever N is, so it goes into the largest buffer and
  // is copied once len is known to equal N.
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const bool done = ctx && EVP_DigestInit_ex2(ctx.get(), md, nullptr) == 1 &&
                    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx.get(), buf, &len) == 1;
  // Without a usable context the digest is tried once more through EVP_Digest, which makes its
  // own.
  if ((!done && EVP_Digest(bytes.data(), bytes.size(), buf, &len, md, nullptr) != 1) || len != N)
    fatal("computing a digest failed");
  std::copy(buf, buf + N, out.begin());
  return out;
}

// b must lie in 1 to 63: a b of 0 would shift right by the full 64 bits, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // The word enters v3 before the rounds and v0 after them; both halves are needed to match
  // SipHash.
  void compress(std::uint64_t m, int rounds) {
    v3 ^= m;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= m;
  }
};

}  // namespace

Sha256Sum sha256(std::string_view bytes) {
  return digest_of<32>(sha256_md(), bytes);
}

Md5Sum md5(std::string_view bytes) {
  return digest_of<16>(md5_md(), bytes);
}

struct Sha256::State {
  Context ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->ctx || EVP_DigestInit_ex2(state_->ctx.get(), sha256_md(), nullptr) != 1)
    fatal("computing a digest failed");
}

// Defined here because destroying state_ needs the complete State.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

// Closes the context without starting it again: call it once, with no update afterwards.
Sha256Sum Sha256::finish() {
  Sha256Sum out{};
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), buf, &len) != 1 || len != out.size())
    fatal("computing a digest failed");
  std::copy(buf, buf + out.size(), out.begin());
  return out;
}

Result<Sha256Sum> sha256_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(files::os_error_text(errno));
  Sha256 sha;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return fail(files::os_error_text(err));
    }
    if (n == 0) break;
    sha.update(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return sha.finish();
}

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    // Built by shifts, so the hash is the same on machines of either byte order.
    for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(p[i + b]) << (8 * b);
    s.compress(m, 1);
  }
  // The tail shares its word with the low byte of the length. With n = 10 the loop takes 8 bytes
  // and last is 0x0A << 56 | p[9] << 8 | p[8]. It is compressed even when no tail is left.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (int b = 0; i + b < n; ++b) last |= static_cast<std::uint64_t>(p[i + b]) << (8 * b);
  s.compress(last, 1);
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0xAF gives "af".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_hex(out, bytes);
  return out;
}

}  // namespace cv::digest
