#pragma once
// A fake code host for the daemon's releases: the download location and the releases API on
// one in-process server, serving archives the tests build, at full speed, slowly or without
// end.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cv/slsk/sidecar/install.hpp"
#include "fakes/fake_http.hpp"

namespace cv::test {

class FakeReleaseHost {
 public:
  static constexpr const char* kDownloadPrefix = "/slskd/slskd/releases/download/";

  FakeReleaseHost() {
    server.get("/slskd/slskd/releases/download/([^/]+)/([^/]+)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 std::lock_guard lock(mutex_);
                 auto it = assets_.find(req.matches[1].str() + "/" + req.matches[2].str());
                 if (it == assets_.end()) {
                   res.status = 404;
                   res.set_content("Not Found", "text/plain");
                   return;
                 }
                 res.set_content(it->second, "application/zip");
               });
    server.get("/repos/slskd/slskd/releases/tags/([^/]+)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 std::lock_guard lock(mutex_);
                 auto it = releases_.find(req.matches[1].str());
                 if (it == releases_.end()) {
                   res.status = 404;
                   res.set_content(R"({"message":"Not Found"})", "application/json");
                   return;
                 }
                 res.set_content(it->second, "application/json");
               });
    server.get("/repos/slskd/slskd/releases/latest",
               [this](const httplib::Request&, httplib::Response& res) {
                 std::lock_guard lock(mutex_);
                 res.status = latest_status_;
                 res.set_content(latest_, "application/json");
               });
  }

  ~FakeReleaseHost() { *closing_ = true; }
  FakeReleaseHost(const FakeReleaseHost&) = delete;
  FakeReleaseHost& operator=(const FakeReleaseHost&) = delete;

  // Serves `version`'s archive `chunk` bytes at a time with `pause` after each: a slow host.
  void serve_slowly(const std::string& version, std::string archive, std::size_t chunk,
                    std::chrono::milliseconds pause) {
    auto bytes = std::make_shared<const std::string>(std::move(archive));
    server.get(asset_path(version), [bytes, chunk, pause, closing = closing_](
                                        const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          bytes->size(), "application/zip",
          [bytes, chunk, pause, closing](size_t offset, size_t, httplib::DataSink& sink) {
            const size_t n = std::min(chunk, bytes->size() - offset);
            if (!sink.write(bytes->data() + offset, n)) return false;
            return pause_while_open(pause, sink, *closing);
          });
    });
  }

  // Answers `path` with 200 and bytes that never end, `chunk` at a time with `pause` after
  // each: a host that would fill memory or disk.
  void serve_endless(const std::string& path, std::size_t chunk = 64 * 1024,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    server.get(
        path, [chunk, pause, closing = closing_](const httplib::Request&, httplib::Response& res) {
          res.set_chunked_content_provider(
              "application/octet-stream", [chunk, pause, closing](size_t, httplib::DataSink& sink) {
                const std::string block(chunk, 'z');
                if (!sink.write(block.data(), block.size())) return false;
                return pause_while_open(pause, sink, *closing);
              });
        });
  }

  // Where `version`'s archive is served.
  static std::string asset_path(const std::string& version) {
    return kDownloadPrefix + version + "/" + cv::slsk::slskd_asset_name(version);
  }

  // The releases API's answer for the latest release.
  void set_latest(std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(body);
    latest_status_ = status;
  }

  // Serves the archive and describes its release with the digest the API publishes.
  void publish(const std::string& version, std::string archive) {
    const std::string digest = cv::slsk::hex_lower(archive);
    describe_release(version, R"({"tag_name":")" + version + R"(","assets":[{"name":")" +
                                  cv::slsk::slskd_asset_name(version) + R"(","digest":"sha256:)" +
                                  digest + R"("}]})");
    serve(version, std::move(archive));
  }

  // Serves `archive` as the release asset of `version`.
  void serve(const std::string& version, std::string archive) {
    std::lock_guard lock(mutex_);
    assets_[version + "/" + cv::slsk::slskd_asset_name(version)] = std::move(archive);
  }

  // The releases API's record of the release tagged `version`, with its asset list.
  void describe_release(const std::string& version, const std::string& json) {
    std::lock_guard lock(mutex_);
    releases_[version] = json;
  }

  cv::slsk::ReleaseSource source() const { return {server.base_url(), server.base_url()}; }

  // Requests for release archives so far.
  size_t downloads() const {
    size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path.starts_with(kDownloadPrefix)) ++n;
    return n;
  }

  FakeHttpServer server;

 private:
  // Sleeps for `pause` in short steps; false once the client went or the host is closing.
  static bool pause_while_open(std::chrono::milliseconds pause, httplib::DataSink& sink,
                               const std::atomic<bool>& closing) {
    const auto until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
      if (closing || !sink.is_writable()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !closing;
  }

  // Read by handlers that may still run while the server shuts down.
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  mutable std::mutex mutex_;
  std::map<std::string, std::string> assets_;
  std::map<std::string, std::string> releases_;
  std::string latest_ = R"({"message":"Not Found"})";
  int latest_status_ = 404;
};

}  // namespace cv::test
