/*
 * Checks that ports handed out by the local resource helpers can really be bound, singly and in
 * pairs, and that random hex strings have the promised form. The port checks bind and listen on
 * loopback and close their sockets again, so no round keeps a port from the next.
 */
#include "cv/slsk/sidecar/local_resources.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace cv::slsk {
namespace {

// A listening socket on 127.0.0.1:port, or -1 when the port cannot be bound.
int listen_on(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(LocalResources, FreePortsCanBeBound) {
  const auto one = free_local_port();
  ASSERT_TRUE(one) << one.error().chain();
  EXPECT_NE(*one, 0);
  const int fd = listen_on(*one);
  EXPECT_GE(fd, 0);
  ::close(fd);

  // Both at once: the daemon listens on the pair together.
  for (int round = 0; round < 20; ++round) {
    const auto pair = two_free_local_ports();
    ASSERT_TRUE(pair) << pair.error().chain();
    ASSERT_NE(pair->first, pair->second);
    const int a = listen_on(pair->first);
    // The first socket is still open here, so this bind works only if the second port is free
    // beside it.
    const int b = listen_on(pair->second);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    ::close(a);
    ::close(b);
  }
}

TEST(LocalResources, RandomHexIsLowerCaseAndFresh) {
  const auto a = random_hex(32);
  const auto b = random_hex(32);
  ASSERT_TRUE(a) << a.error().chain();
  ASSERT_TRUE(b) << b.error().chain();
  // Each byte becomes two digits: 32 bytes give 64 characters, and 16 give 32.
  EXPECT_EQ(a->size(), 64u);
  EXPECT_TRUE(std::ranges::all_of(*a, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  })) << *a;
  EXPECT_NE(*a, *b);
  EXPECT_EQ(random_hex(16)->size(), 32u);
}

}  // namespace
}  // namespace cv::slsk
