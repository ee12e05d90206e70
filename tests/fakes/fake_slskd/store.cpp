/*
 * Reads and writes small files below one directory, and prepares that directory and its process
 * lock. JSON saves go through the text save, which replaces a file by rename, while appends write
 * straight to its end. Write failures are not reported to the caller, and failed loads give the
 * fallback or empty text. The directory must exist before the lock is taken, because the lock file
 * is created inside it.
 */
#include "store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "write_all.hpp"

namespace cv::test::fake_slskd {

Json Store::load(const std::string& name, Json fallback) const {
  std::ifstream in(dir_ / name);
  if (!in) return fallback;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which selects the fallback.
  Json doc = Json::parse(text.str(), nullptr, false);
  return doc.is_discarded() ? fallback : doc;
}

void Store::save(const std::string& name, const Json& doc) const {
  // The replace handler substitutes invalid UTF-8 bytes; the default handler would throw on them.
  save_text(name, doc.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Store::save_text(const std::string& name, const std::string& text) const {
  const std::filesystem::path final_path = dir_ / name;
  // Being in the same folder keeps the rename within one file system. The name is fixed, so
  // overlapping saves of one document would write to the same temporary file.
  const std::filesystem::path temp = dir_ / (name + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool whole = write_all(fd, text);
  ::close(fd);
  // After an incomplete write the previous file stays in place.
  if (whole) std::rename(temp.c_str(), final_path.c_str());
}

void Store::append_text(const std::string& name, const std::string& text) const {
  int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)write_all(fd, text);
  ::close(fd);
}

std::string Store::load_text(const std::string& name) const {
  std::ifstream in(dir_ / name);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string make_app_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create the app directory " + dir.string() + ": " + ec.message();
  if (!std::filesystem::is_directory(dir, ec))
    return "the app directory " + dir.string() + " is not a directory";
  if (::access(dir.c_str(), W_OK) != 0)
    return "the app directory " + dir.string() + " is not writable";
  return {};
}

bool take_instance_lock(const std::filesystem::path& dir) {
  const std::string path = (dir / ".lock").string();
  // Left open on purpose: the lock lasts as long as the process.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a held lock fail at once instead of blocking.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;
}

}  // namespace cv::test::fake_slskd
