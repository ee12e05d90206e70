/*
 * Answers the privacy page's questions and clears stored history. The report combines the app's
 * own settings with ports read from the daemon's file, the address check asks a web service, and
 * the tunnel check judges interfaces by name alone. Both purges go through one helper that runs a
 * single statement under the library lock.
 */
#include "privacy/privacy_commands.hpp"

#include "cv/slsk/sidecar/config_read.hpp"

#include <ifaddrs.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>

#include "cv/base/files.hpp"
#include "cv/base/http.hpp"
#include "cv/base/json.hpp"
#include "cv/base/process.hpp"
#include "cv/base/unicode.hpp"
#include "cv/core/db/sqlite.hpp"
#include "state/app_state.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON_DEFINE(corvane::PrivacyReport, CV_PRIVACY_REPORT_FIELDS)

namespace corvane {

namespace {

constexpr std::string_view kDefaultIpEchoUrl = "https://api.ipify.org";
// What the user knows the echo service as.
constexpr std::string_view kIpCheck = "the IP address check service";

// Tests point the client at a local fake through the environment.
std::string ip_echo_url() {
  return cv::http::service_base_url("CORVANE_IP_ECHO_URL", kDefaultIpEchoUrl) + "/?format=json";
}

// The body's single text member "ip"; anything else about the body is an error.
std::optional<std::string> ip_of(const std::string& body) {
  // Duplicate keys are refused, so a body with two "ip" members is an error rather than a choice
  // between them. A body that is valid JSON but not an object, such as a bare string, also gives
  // nothing.
  auto parsed = cv::json::parse_strict(body, {.max_depth = 128, .refuse_duplicate_keys = true});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("ip");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

cv::Result<std::uint64_t> purge(AppState& state, std::string_view sql, std::string_view context) {
  return cv::core::db::execute(*state.library.lock(), sql, {}, context);
}

}  // namespace

namespace {

// Names are matched by case-sensitive prefix, except "ipsec", which may stand anywhere. utun0 is
// the one utun name left out: "utun3" and "tun0" match, "utun0" and "eth0" do not.
bool is_vpn_like(std::string_view name) {
  return (name.starts_with("utun") && name != "utun0") || name.starts_with("tun") ||
         name.starts_with("tap") || name.starts_with("ppp") ||
         name.find("ipsec") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> vpn_like_interfaces(std::string_view listing) {
  std::vector<std::string> names;
  while (!listing.empty()) {
    // Without a final newline, find gives npos: the substring is then the whole rest and the
    // listing is emptied, which ends the loop. Otherwise the newline is dropped along with its
    // line.
    const auto end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Indented lines carry an interface's details, not its name.
    if (line.empty() || line.front() == '\t' || line.front() == ' ') continue;
    // The name is what precedes the first colon, so "tun0: flags=..." gives "tun0"; a line without
    // a colon is tested whole.
    std::string_view name = cv::unicode::trim_white_space(line.substr(0, line.find(':')));
    if (!name.empty() && is_vpn_like(name)) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> system_interface_names() {
  std::vector<std::string> names;
  ifaddrs* list = nullptr;
  // On failure there is no list to free, and the caller gets an empty vector rather than an error.
  if (::getifaddrs(&list) != 0) return names;
  // One entry per address: an interface's name comes once, where it first appears.
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    if (entry->ifa_name != nullptr && std::ranges::find(names, entry->ifa_name) == names.end())
      names.emplace_back(entry->ifa_name);
  ::freeifaddrs(list);
  return names;
}

std::vector<std::string> vpn_interfaces(
    const std::string& listing_program,
    const std::function<std::vector<std::string>()>& interface_names) {
  // The output is cleaned to valid UTF-8 before it is split, since the names found in it are
  // returned as text.
  if (auto listed = cv::proc::run({listing_program}); listed)
    return vpn_like_interfaces(cv::json::sanitize_utf8(listed->stdout_text));
  // Many systems no longer ship the listing program; the system knows the names itself.
  std::vector<std::string> names;
  for (std::string& name : interface_names())
    if (!name.empty() && is_vpn_like(name)) names.push_back(std::move(name));
  return names;
}

cv::Result<PrivacyReport> privacy_check(AppState& state) {
  // This lock is held until the report is built, including the file read, because the settings are
  // used by reference below.
  auto config = state.config.lock();
  // A daemon never set up has no file; its ports are then unknown, not an error.
  std::string yml;
  // A file that is not valid UTF-8 is treated like a missing one: the text stays empty and both
  // port lookups run on that.
  if (auto bytes = cv::files::read_file_bytes(config->slskd.data_dir / "slskd.yml");
      bytes && cv::json::is_valid_utf8(*bytes)) {
    yml = std::move(*bytes);
  }
  const auto& s = config->soulseek;
  return PrivacyReport{
      .keep_chat_history = s.keep_chat_history,
      .listen_port = cv::slsk::slskd_config_value(yml, {"soulseek", "listen_port"}),
      .share_count = static_cast<std::uint64_t>(s.share_folders.size()),
      .sharing_paused = s.sharing_paused,
      .upload_slots = s.upload_slots,
      .upload_speed_limit_kbps = s.upload_speed_limit_kbps,
      .username = s.username,
      .web_port = cv::slsk::slskd_config_value(yml, {"web", "port"}),
  };
}

cv::Result<std::string> privacy_ip_check() {
  cv::http::Request request;
  request.url = ip_echo_url();
  request.headers = {{"User-Agent", "corvane-privacy-check"}};
  auto reply = cv::http::fetch(request);
  // Three kinds of failure get their own wording: no reply at all, an error status from 400 to
  // 599, and a reply whose body holds no usable address.
  if (!reply) return cv::fail(cv::http::failure_text(kIpCheck, reply.error()));
  if (reply->status >= 400 && reply->status <= 599) {
    return cv::fail("HTTP status " + cv::http::status_text(reply->status) + " — " +
                    cv::http::status_advice(kIpCheck, reply->status));
  }
  auto ip = ip_of(reply->body);
  if (!ip)
    return cv::fail(std::string(cv::http::kBodyDecodeError) + " — " +
                    cv::http::unreadable_advice(kIpCheck));
  return std::move(*ip);
}

cv::Result<std::vector<std::string>> privacy_vpn_check() {
  return vpn_interfaces("/sbin/ifconfig", system_interface_names);
}

cv::Result<std::uint64_t> purge_chat_history(AppState& state) {
  // With no WHERE clause the statement empties the table, whichever chat the rows belong to.
  return purge(state, "DELETE FROM chat_messages", "purging chat history");
}

cv::Result<std::uint64_t> purge_transfer_history(AppState& state) {
  return purge(state, "DELETE FROM transfers", "purging transfer history");
}

}  // namespace corvane
