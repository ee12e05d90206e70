#include "app/lifecycle.hpp"

#include "app/app_state.hpp"
#include "app/events.hpp"
#include "cv/base/paths.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"

namespace corvane {

cv::Status setup_app(AppHandle& app) {
  // A missing config.toml gives the defaults and is not written.
  auto config = cv::core::config::AppConfig::load(cv::core::config::config_path());
  if (!config) return std::unexpected(std::move(config.error()));
  auto library = cv::core::db::open_database(cv::paths::app_data_dir() / "library.db");
  if (!library) return std::unexpected(std::move(library.error()));
  auto state = std::make_shared<AppState>(std::move(*config), std::move(*library));
  app.manage(std::move(state));
  return {};
}

void run_event_handler(AppHandle& app, RunEvent event) {
  if (event != RunEvent::Exit) return;
  // No daemon runs yet; the status still says so, as it must at every exit.
  app.emit(event::kSlskStatus, R"({"running":false,"connected":false,"logged_in":false})");
}

}  // namespace corvane
