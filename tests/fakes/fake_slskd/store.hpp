#pragma once
// What the daemon keeps in its database lives in the app folder here, one small JSON file per
// kind of state, read at start and rewritten whole on every change. A rewrite goes to a
// temporary file that is then renamed over the old one, so a kill never leaves half a file.

#include <filesystem>
#include <string>

#include "request_log.hpp"

namespace cv::test::fake_slskd {

class Store {
 public:
  explicit Store(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // The document saved under `name`, or `fallback` when there is none or it is unreadable.
  Json load(const std::string& name, Json fallback) const;
  // Callers serialize saves of one name; different names may be saved at once.
  void save(const std::string& name, const Json& doc) const;
  // The same for a document already written out as text.
  void save_text(const std::string& name, const std::string& text) const;
  // For a log that only grows: the text is added at the end of the file, and the whole file
  // read back as it stands (empty when there is none).
  void append_text(const std::string& name, const std::string& text) const;
  std::string load_text(const std::string& name) const;

 private:
  std::filesystem::path dir_;
};

// Creates the app folder when missing; an error text when that fails.
std::string make_app_dir(const std::filesystem::path& dir);

// Takes the single-instance lock <dir>/.lock without waiting and keeps it until the process
// ends; false when another process holds it.
bool take_instance_lock(const std::filesystem::path& dir);

}  // namespace cv::test::fake_slskd
