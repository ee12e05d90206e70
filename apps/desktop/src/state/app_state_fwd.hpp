#pragma once
// The shared state by name alone, for headers that only pass it on.

namespace corvane {

struct AppState;

}  // namespace corvane
