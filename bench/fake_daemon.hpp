#pragma once
// The fake daemon a bench talks to: started in `dir` on free local ports, with the API key
// the client carries, and waited for until it has logged in (it serves a moment before).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "cv/base/http.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"
#include "cv/slsk/sidecar/local_resources.hpp"

namespace cv::bench {

struct BenchDaemon {
  cv::slsk::DaemonProcess process;
  cv::slsk::SlskClient client;
};

// `die` is called with the reason when a step fails; it does not return.
template <class Die>
BenchDaemon start_bench_daemon(const std::filesystem::path& dir, Die die) {
  namespace fs = std::filesystem;
  auto ports = cv::slsk::two_free_local_ports();
  if (!ports) die(ports.error().chain());
  cv::slsk::SlskdConfigFile config;
  config.web = {.port = ports->first,
                .ip_address = "127.0.0.1",
                .url_base = "/",
                .authentication = {"corvane", *cv::slsk::random_hex(16), {}}};
  const std::string key = *cv::slsk::random_hex(32);
  config.web.authentication.api_keys["corvane"] = {key, "ReadWrite", "0.0.0.0/0,::/0"};
  config.soulseek = {"bench", "bench", "127.0.0.1", ports->second, "Corvane"};
  config.directories = {(dir / "dl").string(), (dir / "part").string()};
  // The daemon refuses folders that do not exist (and says so, should this fail).
  std::error_code ec;
  for (const auto& folder : {config.directories.downloads, config.directories.incomplete})
    fs::create_directories(folder, ec);
  if (!cv::slsk::write_slskd_config(dir, config)) die("writing the daemon's config");
  auto spawned = cv::slsk::spawn_slskd(fs::path(CV_BENCH_BIN_DIR) / "fake-slskd", dir, config);
  if (!spawned) die(spawned.error().error.chain());
  BenchDaemon out{std::move(*spawned), {}};
  out.client.base_url = "http://127.0.0.1:" + std::to_string(ports->first);
  out.client.api_key = key;
  for (int i = 0; i < 200; ++i) {
    cv::http::Request req;
    req.method = "GET";
    req.url = out.client.base_url + "/api/v0/server";
    req.headers = {{"X-API-Key", key}};
    auto reply = cv::http::send(req);
    if (reply && reply->status == 200 &&
        reply->body.find(R"("isLoggedIn":true)") != std::string::npos)
      return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  die("waiting for the daemon to log in");
  std::abort();  // `die` does not return
}

}  // namespace cv::bench
