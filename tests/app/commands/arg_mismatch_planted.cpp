// Compiled by the tests named after it, never built into a program: a handler reads the
// members of its command's argument record, so with CV_PLANT_MISMATCH, where it reads a key
// the record does not list, it does not build.

#include "commands/command_runner.hpp"
#include "commands/common_args.hpp"

namespace corvane {
namespace {

cv::Status planted(AlbumIdArgs args) {
#ifdef CV_PLANT_MISMATCH
  (void)args.albumId;
#else
  (void)args.album_id;
#endif
  return {};
}

[[maybe_unused]] constexpr CommandSpec kPlanted =
    command<&planted>("play_album", CommandKind::Sync);

}  // namespace
}  // namespace corvane
