#pragma once
// What one row of a daemon reply may hold. The daemon passes on what the network sends it, and
// a busy or hostile network sends names no Soulseek server accepts and paths no file system
// here can hold; such a row is refused by itself (the rest of the reply stands) and counted
// in the log, so memory and the library only ever hold rows of sane size.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace cv::slsk {

// The server refuses longer user names at login and longer room names at creation.
inline constexpr std::size_t kMaxUserNameChars = 30;
inline constexpr std::size_t kMaxRoomNameChars = 24;
// A file's path as a peer names it ('\' or '/' between its parts): PATH_MAX and NAME_MAX.
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxPathPartBytes = 255;
// The daemon's own ids (GUIDs, server message numbers) and kinds are short.
inline constexpr std::size_t kMaxIdBytes = 64;

// Characters are counted as UTF-8 code points; an empty name fits.
bool user_name_fits(std::string_view name);
bool room_name_fits(std::string_view name);
bool peer_path_fits(std::string_view path);
bool id_fits(std::string_view id);

// Counts the rows refused while one reply is read and logs them once, at WARN, under the
// target "cv_slsk::client": "{what}: refused {n} rows with names or paths over their lengths".
class RefusedRows {
 public:
  explicit RefusedRows(std::string what) : what_(std::move(what)) {}
  RefusedRows(const RefusedRows&) = delete;
  RefusedRows& operator=(const RefusedRows&) = delete;
  ~RefusedRows();

  void add() { ++count_; }
  std::size_t count() const { return count_; }

 private:
  std::string what_;
  std::size_t count_ = 0;
};

}  // namespace cv::slsk
