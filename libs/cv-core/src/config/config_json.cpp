#include "cv/core/config/config_json.hpp"

#include <charconv>
#include <cmath>

namespace cv::core::config {

namespace {

// The double whose shortest text is the float's shortest text, so 0.1f is sent as 0.1
// and not as 0.10000000149011612.
double widen(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0.0;
  std::from_chars(buf, end, d);
  return d;
}

void path_value(cv::json::Writer& w, const std::filesystem::path& p) {
  w.value(p.native());
}

void path_list(cv::json::Writer& w, std::string_view key,
               const std::vector<std::filesystem::path>& v) {
  w.key(key).begin_array();
  for (const auto& p : v) path_value(w, p);
  w.end_array();
}

}  // namespace

Status write_config_json(cv::json::Writer& w, const AppConfig& c) {
  if (auto ok = check_paths_utf8(c); !ok) return ok;

  w.begin_object();
  path_list(w, "music_folders", c.music_folders);
  w.key("download_dir");
  path_value(w, c.download_dir);
  w.key("incomplete_dir");
  path_value(w, c.incomplete_dir);

  w.key("slskd").begin_object();
  w.key("bin_path");
  if (c.slskd.bin_path) {
    path_value(w, *c.slskd.bin_path);
  } else {
    w.null();
  }
  w.key("data_dir");
  path_value(w, c.slskd.data_dir);
  w.end_object();

  w.key("external_slskd");
  if (c.external_slskd) {
    w.begin_object().field("url", c.external_slskd->url).field_null("api_key");
    w.end_object();
  } else {
    w.null();
  }

  const auto& p = c.playback;
  w.key("playback").begin_object();
  w.field("volume", widen(p.volume));
  w.field("gapless", p.gapless);
  w.field("replaygain_enabled", p.replaygain_enabled);
  w.field("replaygain_preamp_db", p.replaygain_preamp_db);
  w.key("eq_bands").begin_array();
  for (float band : p.eq_bands) w.value(widen(band));
  w.end_array();
  w.end_object();

  const auto& s = c.soulseek;
  w.key("soulseek").begin_object();
  w.field("username", s.username).field_null("password");
  path_list(w, "share_folders", s.share_folders);
  w.field("upload_slots", s.upload_slots);
  w.field("download_slots", s.download_slots);
  w.field("upload_speed_limit_kbps", s.upload_speed_limit_kbps);
  w.field("download_speed_limit_kbps", s.download_speed_limit_kbps);
  w.key("auto_join_rooms").begin_array();
  for (const auto& room : s.auto_join_rooms) w.value(room);
  w.end_array();
  w.field("sharing_paused", s.sharing_paused);
  w.field("keep_chat_history", s.keep_chat_history);
  w.end_object();

  const auto& l = c.lastfm;
  w.key("lastfm").begin_object();
  w.field("api_key", l.api_key).field_null("api_secret");
  w.field("username", l.username).field_null("session_key");
  w.end_object();

  w.key("organize").begin_object();
  w.field("pattern", c.organize.pattern);
  w.field("auto_organize_downloads", c.organize.auto_organize_downloads);
  w.end_object();

  w.end_object();
  return {};
}

}  // namespace cv::core::config
