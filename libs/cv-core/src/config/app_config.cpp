/*
 * Loads the application's settings from a TOML file, supplies defaults when there is none, and
 * writes them back. Loading runs from raw bytes through a UTF-8 check to toml++ and then
 * parse_app_config; a failure comes back as an Error naming the step, not as an exception. Saving
 * turns the settings into text and hands it to replace_file. Temporary files left by interrupted
 * saves are deleted by name alone, so that sweep must not run while a save is under way.
 */
#include "cv/core/config/app_config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "cv/base/files.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/paths.hpp"
#include "parse_app_config.hpp"

namespace cv::core::config {

namespace {

// Read and write for the owner, nothing for group or others.
constexpr mode_t kConfigMode = 0600;

Error system_error(int err) {
  return Error::system(std::generic_category().message(err));
}

// The file's whole text; std::nullopt (no error) when the path does not exist.
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(system_error(errno));
  }
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may itself set errno.
      int err = errno;
      ::close(fd);
      return fail(system_error(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(text));
}

}  // namespace

SlskdSettings SlskdSettings::defaults() {
  SlskdSettings s;
  s.data_dir = cv::paths::app_data_dir() / "slskd";
  return s;
}

AppConfig app_config_default() {
  const auto data = cv::paths::app_data_dir();
  AppConfig c;
  c.download_dir = data / "downloads";
  c.incomplete_dir = data / "incomplete";
  // The same folder as SlskdSettings::defaults() gives; change both together.
  c.slskd.data_dir = data / "slskd";
  return c;
}

std::filesystem::path config_path() {
  return cv::paths::app_config_dir() / "config.toml";
}

void remove_interrupted_saves(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  // When the path is a link, the folder of the file it leads to is searched as well.
  std::vector<fs::path> files{path};
  std::error_code ec;
  if (fs::is_symlink(path, ec))
    if (fs::path real = fs::canonical(path, ec); !ec) files.push_back(std::move(real));
  // The save's temporary names: ".{name}.tmp-" and six characters (mkostemp's template).
  constexpr std::size_t kUniquePart = 6;
  for (const fs::path& file : files) {
    const std::string prefix = "." + file.filename().string() + ".tmp-";
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // For "config.toml" the prefix ".config.toml.tmp-" has 17 characters, so only names of
      // exactly 23 match.
      if (name.size() != prefix.size() + kUniquePart || !name.starts_with(prefix)) continue;
      std::error_code kind_ec;
      // is_regular_file follows links, so links need their own test to be left alone.
      if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
      // Apart from the loop's ec, so that one failed removal does not end the search.
      std::error_code remove_ec;
      fs::remove(it->path(), remove_ec);
    }
  }
}

Result<AppConfig> parse_config_text(std::string_view text) {
  // toml++ reports syntax errors (and duplicate keys) by throwing; nothing may escape.
  try {
    toml::table document = toml::parse(text);
    return with_context(parse_app_config(document), "parsing config file");
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    std::string message(e.description());
    message += " at line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
    return fail(Error(std::move(message)).with_context("parsing config file"));
  } catch (const std::exception& e) {
    return fail(Error(e.what()).with_context("parsing config file"));
  }
}

Result<AppConfig> AppConfig::load(const std::filesystem::path& path) {
  auto text = with_context(read_whole_file(path), "reading config file");
  if (!text) return fail(std::move(text.error()));
  // Only a missing file gives the defaults here; an empty one is parsed like any other.
  if (!*text) return app_config_default();
  if (!cv::json::is_valid_utf8(**text)) {
    return fail(Error("stream did not contain valid UTF-8").with_context("reading config file"));
  }
  return parse_config_text(**text);
}

Status AppConfig::save(const std::filesystem::path& path) const {
  if (path.has_parent_path()) {
    const auto folder = path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The return value would not do: it is also false when the folder already exists.
    if (ec) return fail(Error::system(ec.message()).with_context("creating " + folder.string()));
  }
  // Done before the file is touched, so a failure here leaves the stored settings as they were.
  auto text = serialize_config(*this);
  if (!text) return fail(std::move(text.error()));
  return with_context(cv::files::replace_file(path, *text, kConfigMode), "writing config file");
}

}  // namespace cv::core::config
