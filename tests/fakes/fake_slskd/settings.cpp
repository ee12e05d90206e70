/*
 * Turns the YAML configuration, a few environment variables and the command line into one checked
 * Settings value, or into a single line saying why not. The file becomes a JSON tree with
 * normalized keys, is laid over a tree built from the environment, and is then read setting by
 * setting through text_at, number_at and flag_at, which look values up with at(). Scalars stay
 * text until one of these readers converts them, so a bad value is refused under its dotted key.
 * The first refusal ends the reading, and settings left out keep the defaults of Settings or get
 * one here.
 */
#include "settings.hpp"

#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <optional>

#include "request_log.hpp"

// POSIX leaves it to the program to declare this null-terminated array of "NAME=value" strings.
extern char** environ;

namespace cv::test::fake_slskd {
namespace {

// Key matching ignores "_", "-" and letter case: listen_port, listenPort and LISTEN-PORT
// are one key.
std::string normalized(const std::string& key) {
  std::string out;
  // The unsigned char matters: std::tolower is undefined for negative values, which a plain char
  // can hold for non-ASCII bytes.
  for (unsigned char c : key)
    if (c != '_' && c != '-') out.push_back(static_cast<char>(std::tolower(c)));
  return out;
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// slskd.yml as a tree with normalized keys; "~", "null" (in any letter case) and the empty
// text are "not set" (null) even when quoted, and every other scalar stays text until a
// setting reads it.
Json tree_of(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar: {
      const std::string& text = node.Scalar();
      if (text.empty() || text == "~" || lower(text) == "null") return nullptr;
      return text;
    }
    case YAML::NodeType::Sequence: {
      Json out = Json::array();
      for (const auto& item : node) out.push_back(tree_of(item));
      return out;
    }
    case YAML::NodeType::Map: {
      Json out = Json::object();
      // Two spellings of one key land on the same entry, and the later one in the file wins.
      for (const auto& pair : node) out[normalized(pair.first.Scalar())] = tree_of(pair.second);
      return out;
    }
    default:
      return nullptr;
  }
}

// `over` on top of `base`: maps key by key, lists position by position, and a setting that
// is not set leaves the one below.
Json layered(const Json& base, const Json& over) {
  // Lets an unset list item keep its place: [~, "/c"] over ["/a", "/b"] gives ["/a", "/c"].
  if (over.is_null()) return base;
  if (base.is_object() && over.is_object()) {
    Json out = base;
    // A const Json must not be indexed with a missing key, hence the contains() test. A key only
    // `over` has is layered on null and comes out unchanged.
    for (const auto& [key, value] : over.items())
      out[key] = layered(base.contains(key) ? base[key] : Json(), value);
    return out;
  }
  if (base.is_array() && over.is_array()) {
    Json out = Json::array();
    const size_t n = std::max(base.size(), over.size());
    for (size_t i = 0; i < n; ++i)
      out.push_back(i >= over.size()   ? base[i]
                    : i >= base.size() ? over[i]
                                       : layered(base[i], over[i]));
    return out;
  }
  // Values of different kinds don't mix: a scalar over a map or list replaces it whole.
  return over;
}

// Builds the lowest layer in the shape tree_of gives the file, so its keys must be written already
// normalized. Variables other than the two named here have no effect on the settings.
Json environment_layer(const Environment& env) {
  Json layer = Json::object();
  for (const auto& [name, value] : env) {
    if (name == "SLSKD_SHARED_DIR") {
      Json dirs = Json::array();
      size_t from = 0;
      // Splits at ";" and drops empty pieces: "/a;;/b" gives ["/a", "/b"]. The last piece has cut
      // at the end of the text, which moves `from` past the size and ends the loop.
      while (from <= value.size()) {
        size_t cut = value.find(';', from);
        if (cut == std::string::npos) cut = value.size();
        if (cut > from) dirs.push_back(value.substr(from, cut - from));
        from = cut + 1;
      }
      layer["shares"]["directories"] = std::move(dirs);
    } else if (name == "SLSKD_SLSK_USERNAME" && !value.empty()) {
      layer["soulseek"]["username"] = value;
    }
  }
  return layer;
}

// Walks down the tree and gives null when a key is missing, its value is not set, or a step on the
// way is not a map. Keys are normalized here, so callers can write "listen_port". The pointer
// leads into `root` and is valid only as long as that tree is.
const Json* at(const Json& root, std::initializer_list<const char*> keys) {
  const Json* node = &root;
  for (const char* key : keys) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(normalized(key));
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node->is_null() ? nullptr : node;
}

// The path as refusals show it: {"web", "port"} becomes "web.port".
std::string dotted(std::initializer_list<const char*> keys) {
  std::string out;
  for (const char* key : keys) out += (out.empty() ? "" : ".") + std::string(key);
  return out;
}

using Refusal = std::unexpected<std::string>;

// Three outcomes to keep apart: a refusal for a map or list, an empty optional when not set, and
// otherwise the text. number_at and flag_at build on this and pass the first two on.
std::expected<std::optional<std::string>, std::string> text_at(
    const Json& root, std::initializer_list<const char*> keys) {
  const Json* node = at(root, keys);
  if (!node) return std::nullopt;
  if (!node->is_string()) return Refusal(dotted(keys) + " must be a single value");
  return node->get<std::string>();
}

// A whole number within [low, high], when set.
std::expected<std::optional<long long>, std::string> number_at(
    const Json& root, std::initializer_list<const char*> keys, long long low, long long high) {
  auto text = text_at(root, keys);
  if (!text) return Refusal(text.error());
  if (!*text) return std::optional<long long>();
  const std::string& t = **text;
  long long value = 0;
  // from_chars stops at the first character that doesn't fit, so `end` has to be compared with the
  // end of the text: "5030x" parses as 5030 and is refused below as not whole.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // A number too big for long long leaves `value` at 0, so it is caught by its error code and
  // still gets the range message.
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && (value < low || value > high)))
    return Refusal(dotted(keys) + " must be between " + std::to_string(low) + " and " +
                   std::to_string(high) + " (is " + t + ")");
  if (ec != std::errc() || end != t.data() + t.size())
    return Refusal(dotted(keys) + " must be a whole number (is '" + t + "')");
  return value;
}

std::expected<std::optional<bool>, std::string> flag_at(const Json& root,
                                                        std::initializer_list<const char*> keys) {
  auto text = text_at(root, keys);
  if (!text) return Refusal(text.error());
  if (!*text) return std::optional<bool>();
  // Normalizing makes "True" and "TRUE" pass; "yes" or "1" is refused.
  const std::string word = normalized(**text);
  if (word == "true") return true;
  if (word == "false") return false;
  return Refusal(dotted(keys) + " must be true or false (is '" + **text + "')");
}

// Gives the reason as text, empty when the folder will do. The absolute check comes first, since a
// relative path would be tested against the current directory.
std::string check_folder(std::initializer_list<const char*> keys, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::path(path).is_absolute()) return dotted(keys) + " must be an absolute path: " + path;
  // With the error code, a failed lookup counts as "not a directory" instead of throwing.
  if (!fs::is_directory(path, ec)) return dotted(keys) + " does not exist: " + path;
  if (::access(path.c_str(), W_OK) != 0) return dotted(keys) + " is not writable: " + path;
  return {};
}

// Counts UTF-8 characters, not bytes: continuation bytes look like 10xxxxxx and are skipped, so
// "é" is two bytes but counts once.
size_t characters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// "[Music]/srv/m" gives the name "Music" and the path "/srv/m"; "/srv/m/" gives the name "m" and
// keeps its path as written. A "[" never closed is read as a plain path, which checked_shares then
// refuses as not absolute. For "/" the name comes out empty, and is refused there as blank.
Share share_of(const std::string& entry) {
  Share share{entry, entry, {}};
  if (entry.starts_with('[')) {
    if (auto close = entry.find(']'); close != std::string::npos) {
      share.name = entry.substr(1, close - 1);
      share.path = entry.substr(close + 1);
      return share;
    }
  }
  std::string path = entry;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  auto cut = path.find_last_of("/\\");
  share.name = cut == std::string::npos ? path : path.substr(cut + 1);
  return share;
}

// Stops at one character, so "/" stays "/" instead of becoming empty.
std::string trimmed_path(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// A segment made only of dots (".", "..", "..."), between "/" or "\" separators.
bool has_dots_only_segment(const std::string& path) {
  size_t from = 0;
  while (from <= path.size()) {
    size_t cut = path.find_first_of("/\\", from);
    if (cut == std::string::npos) cut = path.size();
    // In "/a/.../b" the segment runs from 3 to 6 and the first non-dot is at 6, so it matches;
    // ".hidden" has one inside the segment and doesn't. npos is the largest size_t, which covers
    // dots at the end of the path. Empty segments, as in "//", are passed over by cut > from.
    if (cut > from && path.find_first_not_of('.', from) >= cut) return true;
    from = cut + 1;
  }
  return false;
}

// True for the empty text too, which checked_shares relies on to refuse a share without a name.
bool blank(const std::string& text) {
  return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; });
}

// The daemon's share checks: entries equal once trailing separators are trimmed are one;
// otherwise a relative path, a segment made only of dots, a blank alias or one holding a
// separator ("/" or "\"; a name is the text after the last of either), one path under two
// aliases, or two shares of one name (letter case counts) are refused.
std::expected<std::vector<Share>, std::string> checked_shares(const Json& dirs) {
  std::vector<Share> shares;
  std::vector<std::string> entries;
  for (const Json& item : dirs) {
    if (item.is_null()) continue;
    if (!item.is_string()) return Refusal("shares.directories holds something not a path");
    const std::string entry = item.get<std::string>();
    // Must come before the alias check below, or "/m" listed again as "/m/" would be refused as
    // two shares of one path. "[a]/m" and "/m" differ as entries and do reach that check.
    if (std::ranges::find(entries, trimmed_path(entry)) != entries.end()) continue;
    entries.push_back(trimmed_path(entry));
    Share share = share_of(entry);
    const std::string path = trimmed_path(share.path);
    if (blank(share.name) || share.name.find_first_of("/\\") != std::string::npos)
      return Refusal("share " + entry + " has a blank alias or one holding a separator");
    if (!path.starts_with('/')) return Refusal("share " + entry + " is not an absolute path");
    if (has_dots_only_segment(path))
      return Refusal("share " + entry + " holds a segment made only of dots");
    for (const Share& other : shares) {
      if (trimmed_path(other.path) == path)
        return Refusal("Shares " + other.entry + " and " + entry + " alias the same path");
      if (other.name == share.name)
        return Refusal("shares " + other.entry + " and " + entry + " have the same name '" +
                       share.name + "'; alias one as [alias]/path");
    }
    shares.push_back(std::move(share));
  }
  return shares;
}

}  // namespace

Environment slskd_environment() {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    if (!entry.starts_with("SLSKD_")) continue;
    // Without a "=", substr(0, npos) takes the whole entry as the name and the value is left
    // empty.
    auto eq = entry.find('=');
    env.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
  }
  std::ranges::sort(env);
  return env;
}

std::expected<Settings, std::string> read_settings(const CommandLine& line,
                                                   const Environment& env) {
  Json file = Json::object();
  try {
    file = tree_of(YAML::LoadFile(line.config));
  } catch (const std::exception& e) {
    return Refusal("cannot read configuration " + line.config + ": " + e.what());
  }
  // An empty file loads as null and counts as an empty mapping, so it is refused below for its
  // missing web.port.
  if (file.is_null()) file = Json::object();
  if (!file.is_object()) return Refusal("the configuration " + line.config + " is not a mapping");
  // The tree's keys are normalized, so "Groups" is caught as well, and so is a retired key with no
  // value.
  for (const char* old : {"global", "groups", "integration", "permissions"})
    if (file.contains(old))
      return Refusal("the configuration uses the retired top-level key '" + std::string(old) + "'");
  // The file goes on top, so a variable counts only where the file leaves the setting out or not
  // set.
  const Json root = layered(environment_layer(env), file);

  Settings s;
  // number_at reports an unset value as success with an empty optional, so this test is what
  // allows **web_port to be read below.
  if (!at(root, {"web", "port"})) return Refusal("web.port is missing");
  auto web_port = number_at(root, {"web", "port"}, 1, 65535);
  if (!web_port) return Refusal(web_port.error());
  s.web_port = static_cast<std::uint16_t>(**web_port);
  auto ip = text_at(root, {"web", "ip_address"});
  if (!ip) return Refusal(ip.error());
  if (*ip) s.ip_address = **ip;

  auto disabled = flag_at(root, {"web", "https", "disabled"});
  if (!disabled) return Refusal(disabled.error());
  // Either side can turn HTTPS off; the command line can't turn it back on.
  s.https = !disabled->value_or(false) && !line.no_https;
  auto https_port = number_at(root, {"web", "https", "port"}, 1, 65535);
  if (!https_port) return Refusal(https_port.error());
  if (*https_port) s.https_port = static_cast<std::uint16_t>(**https_port);

  if (const Json* keys = at(root, {"web", "authentication", "api_keys"}); keys) {
    if (!keys->is_object()) return Refusal("web.authentication.api_keys must be a mapping");
    for (const auto& [name, entry] : keys->items()) {
      const std::string where = "web.authentication.api_keys." + name;
      ApiKey key{name, {}, {}};
      // A key that is missing or not text stays empty, and the length check then refuses it.
      if (entry.is_object() && entry.contains("key") && entry["key"].is_string())
        key.key = entry["key"].get<std::string>();
      if (entry.is_object() && entry.contains("role") && entry["role"].is_string())
        key.role = entry["role"].get<std::string>();
      const size_t length = characters(key.key);
      if (length < 16 || length > 255)
        return Refusal(where + ".key must be 16 to 255 characters long");
      // Letter case is ignored for the check only; the role is stored as written.
      const std::string role = lower(key.role);
      if (!key.role.empty() && role != "readonly" && role != "readwrite" && role != "guest" &&
          role != "administrator")
        return Refusal(where + ".role must be ReadOnly, ReadWrite, Guest or Administrator (is '" +
                       key.role + "')");
      // Names come from the normalized tree, so "Corvane" matches here too.
      if (name == "corvane") s.api_key = key.key;
      s.api_keys.push_back(std::move(key));
    }
  }

  auto username = text_at(root, {"soulseek", "username"});
  if (!username) return Refusal(username.error());
  s.username = username->value_or("");
  auto password = text_at(root, {"soulseek", "password"});
  if (!password) return Refusal(password.error());
  s.password = password->value_or("");
  // Taken from the optionals, because after value_or an unset name and an empty one look alike.
  s.can_log_in = username->has_value() && password->has_value();
  auto description = text_at(root, {"soulseek", "description"});
  if (!description) return Refusal(description.error());
  s.description = description->value_or("");
  auto listen_port = number_at(root, {"soulseek", "listen_port"}, 1024, 65535);
  if (!listen_port) return Refusal(listen_port.error());
  if (*listen_port) s.listen_port = static_cast<int>(**listen_port);

  // The order must follow the loops below: upload before download, and slots before speed_limit
  // within each. Otherwise a limit lands in the wrong field.
  std::string* limits[] = {&s.upload_slots, &s.upload_speed_limit, &s.download_slots,
                           &s.download_speed_limit};
  std::string** limit_out = limits;
  for (const char* direction : {"upload", "download"}) {
    for (const char* limit : {"slots", "speed_limit"}) {
      auto value = number_at(root, {"transfers", direction, limit}, 1, 2147483647);
      // Going through a number gives equal limits equal text: "010" and "10" are both stored as
      // "10".
      if (!value) return Refusal(value.error());
      **limit_out++ = *value ? std::to_string(**value) : std::string();
    }
  }

  const std::filesystem::path app_dir(line.app_dir);
  // Defaults under the app folder. Only a folder that is set goes through check_folder, so these
  // needn't exist yet.
  s.downloads = (app_dir / "downloads").string();
  s.incomplete = (app_dir / "incomplete").string();
  for (auto [name, target] :
       {std::pair{"downloads", &s.downloads}, std::pair{"incomplete", &s.incomplete}}) {
    auto folder = text_at(root, {"directories", name});
    if (!folder) return Refusal(folder.error());
    if (!*folder) continue;
    if (auto why = check_folder({"directories", name}, **folder); !why.empty()) return Refusal(why);
    *target = **folder;
  }

  // With no list in the file or the environment, the shares stay empty and that is no refusal.
  if (const Json* dirs = at(root, {"shares", "directories"}); dirs) {
    if (!dirs->is_array()) return Refusal("shares.directories must be a list");
    auto shares = checked_shares(*dirs);
    if (!shares) return Refusal(shares.error());
    s.shares = std::move(*shares);
  }
  s.share_scan = !line.no_share_scan;
  return s;
}

}  // namespace cv::test::fake_slskd
