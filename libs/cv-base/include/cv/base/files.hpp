#pragma once
// Small file helpers with the system's error texts.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cv/base/error.hpp"

namespace cv::files {

// "Is a directory (os error 21)": the system's description and the error number.
std::string os_error_text(int code);

// Writes every byte, again after an interrupted write; false with errno set on a failure.
bool write_all(int fd, const char* data, std::size_t size);

// The whole file; a failure carries os_error_text of the failing call.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Replaces a file's whole content so that a crash never leaves it half written: writes the
// text to a temporary file in the target's folder, created with the given permission bits
// from its first byte, flushes it to disk and renames it over the target (through a symbolic
// link to the file it points at). Fails with the system's message; the target is then
// untouched.
Status replace_file(const std::filesystem::path& target, std::string_view text, mode_t mode);

// Renames without ever replacing what lies at `to`, even a file that appears there after the
// caller looked: RENAME_NOREPLACE, or a new hard link and an unlink where the file system
// can't refuse for us. Answers the system's error.
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Copies a regular file's contents and permission bits into a file this call creates at `to`
// (never an existing one) and flushes it to disk. On failure nothing it created is left.
std::error_code copy_to_new_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Flushes a folder's entries (a name added, renamed or removed) to disk; failures are ignored,
// the change itself having been made.
void sync_folder(const std::filesystem::path& folder);

}  // namespace cv::files
