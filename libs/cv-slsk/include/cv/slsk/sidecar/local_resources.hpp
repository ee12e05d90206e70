#pragma once
// What a daemon start takes from the machine: free loopback ports and random secrets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "cv/base/error.hpp"

namespace cv::slsk {

// A TCP port on 127.0.0.1 that was free a moment ago (bound with port 0, then closed).
// Failure contexts: "bind ephemeral port", "read ephemeral port".
Result<std::uint16_t> free_local_port();

// Two such ports, never the same one.
Result<std::pair<std::uint16_t, std::uint16_t>> two_free_local_ports();

// n bytes of /dev/urandom as 2n lower-case hex digits. Failure contexts: "open /dev/urandom",
// "read /dev/urandom" (a short read included).
Result<std::string> random_hex(std::size_t n);

}  // namespace cv::slsk
