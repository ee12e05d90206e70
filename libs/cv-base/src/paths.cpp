/*
 * Finds the user's config and data folders, from the XDG variables or else below the home folder,
 * and appends the application's folder; nothing is created on disk.
 */
#include "cv/base/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace cv::paths {

namespace {

constexpr const char* kAppFolder = "Corvane";

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // The password database helps when HOME is unset or empty, as it can be for services.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

std::filesystem::path xdg_dir(const char* var, const char* fallback_below_home) {
  if (const char* v = std::getenv(var); v && *v) {
    std::filesystem::path p(v);
    // The XDG rules call for ignoring a relative path, so the home folder is used instead.
    if (p.is_absolute()) return p;
  }
  auto home = home_dir();
  if (home.empty()) return {};
  return home / fallback_below_home;
}

// Without a user folder the current folder stands in: "./Corvane".
std::filesystem::path app_dir(const std::filesystem::path& base) {
  return (base.empty() ? std::filesystem::path(".") : base) / kAppFolder;
}

}  // namespace

// Empty when no home folder is known, unlike the app_ functions below.
std::filesystem::path user_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path user_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path app_config_dir() {
  return app_dir(user_config_dir());
}
std::filesystem::path app_data_dir() {
  return app_dir(user_data_dir());
}

}  // namespace cv::paths
