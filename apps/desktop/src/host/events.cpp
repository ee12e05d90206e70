#include "host/events.hpp"

#include "cv/base/json.hpp"

namespace corvane {

void emit_json(const AppHandle& app, std::string_view name, const nlohmann::json& value) {
  app.emit(name, cv::json::to_text(value));
}

void emit_optional_json(const AppHandle& app, std::string_view name,
                        std::optional<std::string> payload) {
  app.emit(name, payload ? std::move(*payload) : std::string("null"));
}

}  // namespace corvane
