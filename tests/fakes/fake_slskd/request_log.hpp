#pragma once
// What the fake daemon saw: its start (argv, the config file's mode, the config it read)
// and every request but the control ones. Kept in memory for GET /control/requests and,
// when FAKE_SLSKD_LOG names a file, appended there as JSON lines, one write per line so
// the lines of restarted daemons sharing the file never interleave.

#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace cv::test::fake_slskd {

using Json = nlohmann::ordered_json;

class RequestLog {
 public:
  // An empty path keeps the log in memory only.
  explicit RequestLog(const std::string& file_path);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // {"kind":"start", ...}: written once, before anything else.
  void start(Json info);
  const Json& start_info() const { return start_; }

  void record(const httplib::Request& req);
  Json requests() const;
  void clear_requests();

  // Any other line ("listening", "exit"): written to the file only.
  void note(Json line);

 private:
  void write_line(const Json& line);

  int fd_ = -1;
  Json start_ = Json::object();
  mutable std::mutex mutex_;
  std::vector<Json> requests_;
};

}  // namespace cv::test::fake_slskd
