#pragma once
// The page's first whole-library reads, made before it asks. Between the library's opening
// and the page's first call the command thread idles while the web process starts and the
// page's script loads; the album and artist lists of a large library then cost the home view
// most of its wait. Each read is kept with where the library's writes stood when it was made,
// and answers the page's call only while they stand there still.

#include <string>
#include <vector>

#include "cv/core/db/scan_writes.hpp"
#include "host/app_handle.hpp"
#include "host/invocation.hpp"

namespace corvane {

// Both members run on the command thread, one after the other.
class FirstReads {
 public:
  // Calls of these commands without arguments; each must answer before the router returns.
  explicit FirstReads(std::vector<std::string> names);

  // Makes the reads through the router, in order.
  void read(const AppHandle& app);
  // Answers the first call of a kept read's name from it when the call carries no arguments
  // and nothing was written to the library since; false leaves the call to be routed.
  bool answer(Invocation& inv);

 private:
  struct Kept {
    std::string name;
    std::string body;
    cv::core::db::WriteMark mark;
  };
  std::vector<std::string> names_;
  std::vector<Kept> kept_;
};

}  // namespace corvane
