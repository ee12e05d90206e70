#include "cv/slsk/sidecar/config_file.hpp"

#include <fmt/format.h>

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>

#include "cv/base/files.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/unicode.hpp"
#include "cv/base/utf8.hpp"
#include "sidecar/yaml_scalar.hpp"

namespace cv::slsk {

namespace {

constexpr mode_t kConfigMode = 0600;  // three secrets in the clear

// One code point of valid UTF-8 at `i` (the texts written were checked); moves `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  char32_t c = 0xFFFD;
  const std::size_t n = cv::utf8::decode(s, i, c);
  i += n == 0 ? 1 : n;
  return c;
}

// What a plain or single-quoted scalar can hold as it is: YAML's printable characters without
// its line breaks (U+0085, U+2028 and U+2029 count as breaks for older readers) and the byte
// order mark, which some readers drop.
bool quotable(char32_t c) {
  if (c == '\t') return true;
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c < 0xA0) return false;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) return false;
  return c < 0xD800 || c > 0xDFFF;
}

bool all_of_code_points(std::string_view text, bool (*ok)(char32_t)) {
  for (std::size_t i = 0; i < text.size();) {
    if (!ok(next_code_point(text, i))) return false;
  }
  return true;
}

// A literal block keeps everything but carriage returns, other breaks and control characters;
// tabs are left to double quotes, as readers differ on tabs at the start of block lines.
bool block_holds(char32_t c) {
  return c == '\n' || (c != '\t' && quotable(c));
}

// Texts that a reader would resolve to null, a boolean, a number or a date when written plain.
// Besides the current schema's forms this takes in the older ones (yes/no/on/off, underscores
// in numbers, base-60 numbers, dates, the value and merge keys), since the daemon's reader is not
// ours to choose.
bool reads_as_other_type(std::string_view text) {
  static constexpr std::array<std::string_view, 28> kWords = {
      "~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
      "yes", "Yes",  "YES",  "no",   "No",   "NO",   "on",   "On",    "ON",    "off",
      "Off", "OFF",  "y",    "Y",    "n",    "N",    "=",    "<<"};
  if (text.empty()) return true;
  for (std::string_view word : kWords) {
    if (text == word) return true;
  }
  static const std::regex kNumber(
      R"([-+]?(?:[0-9][0-9_]*(?::[0-5]?[0-9])*(?:\.[0-9_]*)?(?:[eE][-+]?[0-9]+)?)"
      R"(|\.[0-9_]*(?:[eE][-+]?[0-9]+)?)"
      R"(|0x[0-9a-fA-F_]+|0o[0-7_]+|0b[01_]+)"
      R"(|\.(?:inf|Inf|INF)))"
      R"(|\.(?:nan|NaN|NAN))");
  static const std::regex kDate(R"([0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt \t].*)?)");
  const std::string s(text);
  return std::regex_match(s, kNumber) || std::regex_match(s, kDate);
}

// Whether a plain scalar holds the text in a block mapping value or sequence item. Errs on the
// side of quoting: quotes cost nothing, a misread secret costs a failed start.
bool plain_holds(std::string_view text) {
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(text.front()) != std::string_view::npos) return false;
  if (cv::unicode::trim_white_space(text).size() != text.size()) return false;
  if (text.find('\t') != std::string_view::npos) return false;
  if (text.back() == ':' || text.starts_with("...")) return false;
  return text.find(": ") == std::string_view::npos && text.find(" #") == std::string_view::npos;
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string double_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_code_point(text, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (quotable(c)) {
          out += text.substr(start, i - start);
        } else if (c < 0x100) {
          out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
        } else {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        }
    }
  }
  out += '"';
  return out;
}

// "|" with an indentation indicator when the first line would mislead the reader's guess (it
// starts with a space or is empty), then "-" to drop the reader's final break or "+" to keep
// every trailing break of the text. The caller's line feed ends the last line.
std::string literal_block(std::string_view text, int indent) {
  std::string out = "|";
  if (text.front() == ' ' || text.front() == '\n') out += '2';
  if (text.back() == '\n') {
    out += '+';
    text.remove_suffix(1);
  } else {
    out += '-';
  }
  const std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
  while (true) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    out += '\n';
    if (!line.empty()) out += pad + std::string(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string scalar(std::string_view text, int indent, bool block_allowed) {
  std::string valid;
  if (!cv::json::is_valid_utf8(text)) {
    valid = cv::json::sanitize_utf8(text);
    text = valid;
  }
  if (block_allowed && text.find('\n') != std::string_view::npos &&
      all_of_code_points(text, block_holds)) {
    return literal_block(text, indent);
  }
  if (!all_of_code_points(text, quotable)) return double_quoted(text);
  if (reads_as_other_type(text) || !plain_holds(text)) return single_quoted(text);
  return std::string(text);
}

// The document, line by line. Remembers the first text that is not UTF-8, which fails the
// conversion rather than reaching the daemon altered.
class YamlLines {
 public:
  void open(int indent, std::string_view key) {
    start(indent, key);
    out_ += '\n';
  }
  void text(int indent, std::string_view key, std::string_view value) {
    check(key, value);
    start(indent, key);
    out_ += ' ';
    out_ += scalar(value, indent, true);
    out_ += '\n';
  }
  void number(int indent, std::string_view key, std::uint32_t value) {
    start(indent, key);
    out_ += fmt::format(" {}\n", value);
  }
  void boolean(int indent, std::string_view key, bool value) {
    start(indent, key);
    out_ += value ? " true\n" : " false\n";
  }
  void map_key(int indent, std::string_view name, std::string_view map) {
    check(map, name);
    out_.append(static_cast<std::size_t>(indent), ' ');
    out_ += scalar(name, indent, false);
    out_ += ":\n";
  }
  void list(int indent, std::string_view key, const std::vector<std::string>& items) {
    start(indent, key);
    if (items.empty()) {
      out_ += " []\n";
      return;
    }
    out_ += '\n';
    for (const auto& item : items) {
      check(key, item);
      out_.append(static_cast<std::size_t>(indent), ' ');
      out_ += "- ";
      out_ += scalar(item, indent, true);
      out_ += '\n';
    }
  }

  const std::string& bad_key() const { return bad_key_; }
  std::string take() { return std::move(out_); }

 private:
  void start(int indent, std::string_view key) {
    out_.append(static_cast<std::size_t>(indent), ' ');
    out_ += key;
    out_ += ':';
  }
  void check(std::string_view key, std::string_view value) {
    if (bad_key_.empty() && !cv::json::is_valid_utf8(value)) bad_key_ = key;
  }

  std::string out_;
  std::string bad_key_;
};

std::uint32_t written_limit(std::uint32_t value) {
  return std::clamp<std::uint32_t>(value, 1, kSlskdLimitMax);
}

std::uint32_t written_retention(std::uint32_t minutes) {
  return std::clamp<std::uint32_t>(minutes, kSlskdRetentionMin, kSlskdLimitMax);
}
SlskdUploadRetention written_retention(const SlskdUploadRetention& kept) {
  return {written_retention(kept.succeeded), written_retention(kept.errored),
          written_retention(kept.cancelled), written_retention(kept.failed)};
}

// The daemon's name of a share: the text after its last "/" or "\", trailing ones not
// counted; empty for "/".
std::string_view share_name(std::string_view folder) {
  while (folder.ends_with('/') || folder.ends_with('\\')) folder.remove_suffix(1);
  const auto cut = folder.find_last_of("/\\");
  return cut == std::string_view::npos ? folder : folder.substr(cut + 1);
}

// A key under which names that differ only in letter case are equal (Unicode simple case
// mapping; glibc's C.UTF-8 has the tables whatever the process locale).
std::u32string case_key(std::string_view name) {
  std::u32string key;
  if (!cv::json::is_valid_utf8(name)) {
    for (char c : name) key += static_cast<char32_t>(static_cast<unsigned char>(c));
    return key;
  }
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = next_code_point(name, i);
    if (c >= 'a' && c <= 'z') {
      c = c - 'a' + 'A';
    } else if (c >= 0x80 && loc != static_cast<locale_t>(nullptr)) {
      c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
    }
    key += c;
  }
  return key;
}

// Two texts of one folder ("/x/Music", "/x/Music/", "/x//Music") give one key. The daemon
// merges only entries equal once trailing "/" are trimmed, and refuses to start when one
// folder is listed under two aliases.
std::string same_folder_key(const std::string& folder) {
  std::string key = std::filesystem::path(folder).lexically_normal().string();
  while (key.size() > 1 && key.ends_with('/')) key.pop_back();
  return key;
}

// Each folder once, at its first place and in its first form.
std::vector<std::string> distinct_folders(const std::vector<std::string>& folders) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& folder : folders)
    if (folder.empty() || seen.insert(same_folder_key(folder)).second) out.push_back(folder);
  return out;
}

}  // namespace

std::vector<std::string> share_entries(const std::vector<std::string>& listed) {
  const std::vector<std::string> folders = distinct_folders(listed);
  // Every plain name is reserved up front, so an alias never takes a later folder's name.
  std::set<std::u32string> taken;
  for (const auto& folder : folders) {
    const auto name = share_name(folder);
    if (!name.empty()) taken.insert(case_key(name));
  }
  std::set<std::u32string> written_plain;
  std::vector<std::string> entries;
  entries.reserve(folders.size());
  for (const auto& folder : folders) {
    const auto name = share_name(folder);
    // An empty text is no folder and has nothing to name; the daemon's own check refuses it.
    if (folder.empty() || (!name.empty() && written_plain.insert(case_key(name)).second)) {
      entries.push_back(folder);
      continue;
    }
    // Brackets in the alias would end it early.
    std::string base = name.empty() ? std::string("root") : std::string(name);
    std::replace_if(
        base.begin(), base.end(), [](char c) { return c == '[' || c == ']'; }, '_');
    // A nameless folder tries "root" itself first; a clashing name starts at "-2".
    std::string alias = name.empty() ? base : base + "-2";
    for (int n = name.empty() ? 2 : 3; taken.contains(case_key(alias)); ++n)
      alias = fmt::format("{}-{}", base, n);
    taken.insert(case_key(alias));
    entries.push_back(fmt::format("[{}]{}", alias, folder));
  }
  return entries;
}

SlskdConfigChange slskd_config_change(const SlskdConfigFile& running, const SlskdConfigFile& next,
                                      std::uint16_t upload_slots_at_start) {
  const auto& was = running.transfers;
  const auto& now = next.transfers;
  SlskdConfigChange change;
  change.needs_restart = running.web != next.web ||
                         written_limit(was.download.slots) != written_limit(now.download.slots) ||
                         written_limit(now.upload.slots) > written_limit(upload_slots_at_start);
  change.shares =
      share_entries(running.shares.directories) != share_entries(next.shares.directories);
  change.login = running.soulseek.username != next.soulseek.username ||
                 running.soulseek.password != next.soulseek.password;
  change.directories = running.directories != next.directories;
  change.any =
      change.needs_restart || change.shares || change.login || change.directories ||
      running.soulseek != next.soulseek ||
      written_limit(was.upload.slots) != written_limit(now.upload.slots) ||
      written_limit(was.upload.speed_limit) != written_limit(now.upload.speed_limit) ||
      written_limit(was.download.speed_limit) != written_limit(now.download.speed_limit) ||
      written_retention(running.retention.upload) != written_retention(next.retention.upload);
  return change;
}

std::optional<std::string> share_folder_refusal(std::string_view folder) {
  std::size_t from = 0;
  while (from <= folder.size()) {
    std::size_t cut = folder.find_first_of("/\\", from);
    if (cut == std::string_view::npos) cut = folder.size();
    const std::string_view part = folder.substr(from, cut - from);
    if (!part.empty() && part.find_first_not_of('.') == std::string_view::npos)
      return fmt::format(
          "slskd refuses to share a folder whose path holds a part made only of dots (\"{}\"): "
          "{}",
          part, cv::json::sanitize_utf8(std::string(folder)));
    from = cut + 1;
  }
  return std::nullopt;
}

bool slskd_reads_as_unset(std::string_view text) {
  if (text.empty() || text == "~") return true;
  constexpr std::string_view kNull = "null";
  return text.size() == kNull.size() &&
         std::equal(text.begin(), text.end(), kNull.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::string yaml_text_scalar(std::string_view text, int indent) {
  return scalar(text, indent, true);
}

Result<std::string> slskd_config_to_yaml(const SlskdConfigFile& config) {
  YamlLines y;
  y.open(0, "web");
  y.number(2, "port", config.web.port);
  y.text(2, "ip_address", config.web.ip_address);
  y.text(2, "url_base", config.web.url_base);
  y.open(2, "https");
  y.boolean(4, "disabled", config.web.https_disabled);
  y.open(2, "authentication");
  y.text(4, "username", config.web.authentication.username);
  y.text(4, "password", config.web.authentication.password);
  y.open(4, "api_keys");
  for (const auto& [name, key] : config.web.authentication.api_keys) {
    y.map_key(6, name, "api_keys");
    y.text(8, "key", key.key);
    y.text(8, "role", key.role);
    y.text(8, "cidr", key.cidr);
  }
  y.open(0, "soulseek");
  y.text(2, "username", config.soulseek.username);
  y.text(2, "password", config.soulseek.password);
  y.text(2, "listen_ip_address", config.soulseek.listen_ip_address);
  y.number(2, "listen_port", config.soulseek.listen_port);
  y.text(2, "description", config.soulseek.description);
  y.open(0, "directories");
  y.text(2, "downloads", config.directories.downloads);
  y.text(2, "incomplete", config.directories.incomplete);
  y.open(0, "shares");
  y.list(2, "directories", share_entries(config.shares.directories));
  y.open(0, "transfers");
  y.open(2, "upload");
  y.number(4, "slots", written_limit(config.transfers.upload.slots));
  y.number(4, "speed_limit", written_limit(config.transfers.upload.speed_limit));
  y.open(2, "download");
  y.number(4, "slots", written_limit(config.transfers.download.slots));
  y.number(4, "speed_limit", written_limit(config.transfers.download.speed_limit));
  y.open(0, "retention");
  y.open(2, "transfers");
  y.open(4, "upload");
  const SlskdUploadRetention& kept = config.retention.upload;
  y.number(6, "succeeded", written_retention(kept.succeeded));
  y.number(6, "errored", written_retention(kept.errored));
  y.number(6, "cancelled", written_retention(kept.cancelled));
  y.number(6, "failed", written_retention(kept.failed));
  if (!y.bad_key().empty()) {
    return fail(Error(fmt::format("the text of {} is not valid UTF-8", y.bad_key()))
                    .with_context("serialize slskd config to YAML"));
  }
  return y.take();
}

Status write_slskd_config(const std::filesystem::path& data_dir, const SlskdConfigFile& config) {
  auto text = slskd_config_to_yaml(config);
  if (!text) return fail(std::move(text.error()));
  const auto path = data_dir / kSlskdConfigFileName;
  return with_context_fn(cv::files::replace_file(path, *text, kConfigMode),
                         [&] { return "write " + cv::json::sanitize_utf8(path.string()); });
}

}  // namespace cv::slsk
