// A party line from anyone in the room: it reads whole or fails, and a message read is
// written back in the one exact form, which reads as the same message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "party/party_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::party;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto message = parse_party_message(line);
  if (!message) return 0;
  const std::string written = party_line(*message);
  auto again = parse_party_message(written);
  CV_FUZZ_CHECK(again.has_value());
  CV_FUZZ_CHECK(*again == *message);
  CV_FUZZ_CHECK(party_line(*again) == written);
  CV_FUZZ_CHECK(party_message_id(*again) == party_message_id(*message));
  return 0;
}
