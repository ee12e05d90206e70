/*
 * Hands the payload text to AppHandle::emit as it is, without checking that it parses.
 */
#include "host/events.hpp"

namespace corvane {

void emit_optional_json(const AppHandle& app, std::string_view name,
                        std::optional<std::string> payload) {
  app.emit(name, payload ? std::move(*payload) : std::string("null"));
}

}  // namespace corvane
