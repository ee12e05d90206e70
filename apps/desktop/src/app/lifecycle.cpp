#include "app/lifecycle.hpp"

#include "app/events.hpp"

namespace corvane {

cv::Status setup_app(AppHandle& /*app*/) { return {}; }

void run_event_handler(AppHandle& app, RunEvent event) {
  if (event != RunEvent::Exit) return;
  // No daemon runs yet; the status still says so, as it must at every exit.
  app.emit(event::kSlskStatus, R"({"running":false,"connected":false,"logged_in":false})");
}

}  // namespace corvane
