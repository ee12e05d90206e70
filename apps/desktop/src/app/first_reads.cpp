/*
 * Runs the given commands ahead of time through the ordinary router and keeps their JSON answers,
 * each with the library's write mark. A later call of the same name gets the kept answer if the
 * mark is unchanged, and is otherwise left to the router.
 */
#include "app/first_reads.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>

#include "commands/dispatcher.hpp"
#include "state/app_state.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace {

// Keeps a successful answer; an error is left for the page's own call to meet.
class KeepSink final : public ReplySink {
 public:
  explicit KeepSink(std::shared_ptr<std::optional<std::string>> body) : body_(std::move(body)) {}
  void resolve(std::string json_body) override { *body_ = std::move(json_body); }
  void reject(std::string) override {}

 private:
  std::shared_ptr<std::optional<std::string>> body_;
};

// Only an empty JSON object counts: bytes, null or an empty list do not.
bool without_arguments(const Payload& payload) {
  return !payload.is_bytes() && payload.json().is_object() && payload.json().empty();
}

}  // namespace

FirstReads::FirstReads(std::vector<std::string> names) : names_(std::move(names)) {}

void FirstReads::read(const AppHandle& app) {
  auto state = app_state(app);
  if (!state) return;
  for (const std::string& name : names_) {
    auto before = with_library(*state, cv::core::db::write_mark);
    // Shared with the sink, so the place it writes to lives as long as the sink does.
    auto body = std::make_shared<std::optional<std::string>>();
    Invocation inv;
    inv.name = name;
    inv.payload = Payload::from_json(nlohmann::json::object());
    inv.app = app;
    inv.reply = Reply(std::make_unique<KeepSink>(body));
    if (!invoke_router(inv)) continue;
    // A write while the read was made may or may not be in it.
    auto after = with_library(*state, cv::core::db::write_mark);
    // The body is still empty if the command was refused or has not answered by now; such a read
    // is dropped.
    if (*body && before && after && *before == *after)
      kept_.push_back({name, std::move(**body), *after});
  }
}

bool FirstReads::answer(Invocation& inv) {
  auto it = std::ranges::find(kept_, inv.name, &Kept::name);
  if (it == kept_.end()) return false;
  // Taken out before the checks, so an entry serves one call at most: a call with arguments or a
  // changed library uses it up too.
  Kept kept = std::move(*it);
  kept_.erase(it);
  if (!without_arguments(inv.payload)) return false;
  auto state = app_state(inv.app);
  if (!state) return false;
  auto now = with_library(*state, cv::core::db::write_mark);
  if (!now || *now != kept.mark) return false;
  inv.reply.resolve(std::move(kept.body));
  return true;
}

}  // namespace corvane
