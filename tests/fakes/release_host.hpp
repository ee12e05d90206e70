#pragma once
// A fake code host for the daemon's releases: the download location and the releases API on
// one in-process server, serving archives the tests build.

#include <map>
#include <mutex>
#include <string>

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
  mutable std::mutex mutex_;
  std::map<std::string, std::string> assets_;
  std::map<std::string, std::string> releases_;
  std::string latest_ = R"({"message":"Not Found"})";
  int latest_status_ = 404;
};

}  // namespace cv::test
