// Our own TOML writer: the file's layout is fixed (key order, one key a line, lists of two
// or more entries one a line), which a generic serialiser does not promise.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "cv/base/json_writer.hpp"
#include "cv/core/config/app_config.hpp"

namespace cv::core::config {

namespace {

constexpr std::string_view kBadPath = "path contains invalid UTF-8 characters";
constexpr std::string_view kBadText = "text contains invalid UTF-8 characters";

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Shortest text that reads back to the same value; TOML needs a dot or an exponent.
template <class F>
void append_float(std::string& out, F value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

class TomlText {
 public:
  void header(std::string_view name) {
    out_ += '\n';
    out_ += '[';
    out_ += name;
    out_ += "]\n";
  }
  void text(std::string_view key, std::string_view value) {
    begin(key);
    append_quoted(out_, value);
    out_ += '\n';
  }
  void optional_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  void path(std::string_view key, const std::filesystem::path& value) { text(key, value.native()); }
  void optional_path(std::string_view key, const std::optional<std::filesystem::path>& value) {
    if (value) path(key, *value);
  }
  void boolean(std::string_view key, bool value) {
    begin(key);
    out_ += value ? "true\n" : "false\n";
  }
  void unsigned_int(std::string_view key, std::uint64_t value) {
    begin(key);
    out_ += std::to_string(value);
    out_ += '\n';
  }
  template <class F>
  void number(std::string_view key, F value) {
    begin(key);
    append_float(out_, value);
    out_ += '\n';
  }
  // Inline for zero or one entry; otherwise one entry a line, indented by four blanks.
  template <class T, class Append>
  void list(std::string_view key, const std::vector<T>& values, Append&& append) {
    begin(key);
    if (values.size() <= 1) {
      out_ += '[';
      if (!values.empty()) append(out_, values.front());
      out_ += "]\n";
      return;
    }
    out_ += "[\n";
    for (const auto& v : values) {
      out_ += "    ";
      append(out_, v);
      out_ += ",\n";
    }
    out_ += "]\n";
  }

  std::string take() { return std::move(out_); }

 private:
  void begin(std::string_view key) {
    out_ += key;
    out_ += " = ";
  }
  std::string out_;
};

void quote_path(std::string& out, const std::filesystem::path& p) {
  append_quoted(out, p.native());
}
void quote_text(std::string& out, const std::string& s) {
  append_quoted(out, s);
}
void write_f32(std::string& out, float f) {
  append_float(out, f);
}

bool utf8(const std::filesystem::path& p) {
  return cv::json::is_valid_utf8(p.native());
}
bool utf8(const std::optional<std::string>& s) {
  return !s || cv::json::is_valid_utf8(*s);
}

// Texts come from TOML or JSON input and are valid already; checked anyway because one bad
// byte would make the whole file unreadable at the next start.
bool texts_utf8(const AppConfig& c) {
  const auto& s = c.soulseek;
  const auto& l = c.lastfm;
  for (const auto& room : s.auto_join_rooms) {
    if (!cv::json::is_valid_utf8(room)) return false;
  }
  if (c.external_slskd && (!cv::json::is_valid_utf8(c.external_slskd->url) ||
                           !cv::json::is_valid_utf8(c.external_slskd->api_key))) {
    return false;
  }
  return utf8(s.username) && utf8(s.password) && utf8(l.api_key) && utf8(l.api_secret) &&
         utf8(l.username) && utf8(l.session_key) && cv::json::is_valid_utf8(c.organize.pattern);
}

}  // namespace

Status check_paths_utf8(const AppConfig& c) {
  bool ok = utf8(c.download_dir) && utf8(c.incomplete_dir) && utf8(c.slskd.data_dir) &&
            (!c.slskd.bin_path || utf8(*c.slskd.bin_path));
  for (const auto& p : c.music_folders) ok = ok && utf8(p);
  for (const auto& p : c.soulseek.share_folders) ok = ok && utf8(p);
  if (!ok) return fail(std::string(kBadPath));
  return {};
}

Result<std::string> serialize_config(const AppConfig& c) {
  if (auto ok = check_paths_utf8(c); !ok)
    return fail(std::move(ok.error()).with_context("serializing config"));
  if (!texts_utf8(c)) return fail(Error(std::string(kBadText)).with_context("serializing config"));

  TomlText t;
  t.list("music_folders", c.music_folders, quote_path);
  t.path("download_dir", c.download_dir);
  t.path("incomplete_dir", c.incomplete_dir);

  t.header("slskd");
  t.optional_path("bin_path", c.slskd.bin_path);
  t.path("data_dir", c.slskd.data_dir);

  if (c.external_slskd) {
    t.header("external_slskd");
    t.text("url", c.external_slskd->url);
    t.text("api_key", c.external_slskd->api_key);
  }

  const auto& p = c.playback;
  t.header("playback");
  t.number("volume", p.volume);
  t.boolean("gapless", p.gapless);
  t.boolean("replaygain_enabled", p.replaygain_enabled);
  t.number("replaygain_preamp_db", p.replaygain_preamp_db);
  t.list("eq_bands", p.eq_bands, write_f32);

  const auto& s = c.soulseek;
  t.header("soulseek");
  t.optional_text("username", s.username);
  t.optional_text("password", s.password);
  t.list("share_folders", s.share_folders, quote_path);
  t.unsigned_int("upload_slots", s.upload_slots);
  t.unsigned_int("download_slots", s.download_slots);
  t.unsigned_int("upload_speed_limit_kbps", s.upload_speed_limit_kbps);
  t.unsigned_int("download_speed_limit_kbps", s.download_speed_limit_kbps);
  t.list("auto_join_rooms", s.auto_join_rooms, quote_text);
  t.boolean("sharing_paused", s.sharing_paused);
  t.boolean("keep_chat_history", s.keep_chat_history);

  const auto& l = c.lastfm;
  t.header("lastfm");
  t.optional_text("api_key", l.api_key);
  t.optional_text("api_secret", l.api_secret);
  t.optional_text("username", l.username);
  t.optional_text("session_key", l.session_key);

  t.header("organize");
  t.text("pattern", c.organize.pattern);
  t.boolean("auto_organize_downloads", c.organize.auto_organize_downloads);

  return t.take();
}

}  // namespace cv::core::config
