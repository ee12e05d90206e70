/*
 * Checks how a CommandBridge holds submitted calls until it is opened, hands them to a routing
 * function in arrival order, and sees that a call nobody takes is still answered. Answers come
 * back through the promise behind each call's reply. The plugin tests need no bridge: they pass
 * JSON straight to the helpers that vet links, read dialog options and write dialog answers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "host/command_bridge.hpp"
#include "host/plugins.hpp"

namespace corvane {
namespace {

using command_fixture::Answer;
using command_fixture::PromiseSink;

// The sink keeps using the caller's promise, so the promise must outlive the reply.
Invocation call(const std::string& name, std::promise<Answer>& p) {
  Invocation inv;
  inv.name = name;
  inv.payload = Payload::from_json(nlohmann::json::object());
  inv.reply = Reply(std::make_unique<PromiseSink>(p));
  return inv;
}

TEST(CommandBridge, RoutesInArrivalOrderOnlyOnceOpen) {
  std::mutex m;
  std::vector<std::string> seen;
  CommandBridge bridge([&](Invocation& inv) {
    // Returning false without touching the reply leaves the answer to the bridge, which sends the
    // "not found" error checked below.
    if (inv.name == "unknown") return false;
    std::lock_guard lock(m);
    seen.push_back(inv.name);
    inv.reply.resolve("null");
    return true;
  });
  std::promise<Answer> a, b, c;
  bridge.submit(call("first", a));
  bridge.submit(call("unknown", b));
  bridge.submit(call("second", c));
  // Nothing runs before the set-up hook has opened the bridge.
  EXPECT_EQ(a.get_future().wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  bridge.open();
  // Waits for the queued calls to finish, which is why seen can then be read without the lock.
  bridge.drain();
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), seen);
  auto unknown = b.get_future().get();
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.body, R"("Command unknown not found")");
}

TEST(CommandBridge, WorkGivenToOpenRunsBeforeAnyCall) {
  std::mutex m;
  std::vector<std::string> seen;
  auto note = [&](std::string what) {
    std::lock_guard lock(m);
    seen.push_back(std::move(what));
  };
  CommandBridge bridge([&](Invocation& inv) {
    note(inv.name);
    inv.reply.resolve("null");
    return true;
  });
  std::promise<Answer> a, b;
  bridge.submit(call("queued", a));
  // A failure in it is logged; the calls still go through.
  bridge.open([&] {
    note("first");
    throw std::runtime_error("no library");
  });
  // Submitted after the opening, this call lines up behind the one that was already waiting.
  bridge.submit(call("later", b));
  bridge.drain();
  EXPECT_EQ((std::vector<std::string>{"first", "queued", "later"}), seen);
}

TEST(CommandBridge, DroppedReplyStillAnswers) {
  std::promise<Answer> p;
  { Reply r(std::make_unique<PromiseSink>(p)); }
  // Destroying an unresolved Reply sends a failure; otherwise get() would not return normally with
  // an answer.
  EXPECT_FALSE(p.get_future().get().ok);
}

TEST(OpenerPlugin, OnlyWebAndContactLinksWithTheDefaultApp) {
  // The scheme is matched without regard to case, and a null "with" counts as not given. The
  // javascript case needs the x delimiter because its text contains the characters that end a
  // plain raw string.
  struct Case {
    const char* args;
    bool allowed;
  } cases[] = {
      {R"({"url":"https://example.org/a"})", true},
      {R"({"url":"HTTP://example.org"})", true},
      {R"({"url":"mailto:a@b.c"})", true},
      {R"({"url":"tel:+123"})", true},
      {R"({"url":"https://example.org","with":null})", true},
      {R"({"url":"https://example.org","with":"firefox"})", false},
      {R"({"url":"file:///etc/passwd"})", false},
      {R"x({"url":"javascript:alert(1)"})x", false},
      {R"({"url":"/usr/bin/xterm"})", false},
      {R"({"url":42})", false},
      {R"({})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plugins::checked_open_url(nlohmann::json::parse(c.args)).has_value(), c.allowed)
        << c.args;
}

TEST(DialogPlugin, OptionsAndAnswers) {
  auto opts = plugins::read_dialog_options(nlohmann::json::parse(
      R"({"options":{"title":"Choose music folders","directory":true,"multiple":true,
          "filters":[{"name":"Playlists","extensions":["m3u","m3u8"]}]}})"));
  ASSERT_TRUE(opts);
  EXPECT_EQ(opts->title, "Choose music folders");
  EXPECT_TRUE(opts->directory && opts->multiple);
  ASSERT_EQ(opts->filters.size(), 1u);
  EXPECT_EQ(opts->filters[0].extensions, (std::vector<std::string>{"m3u", "m3u8"}));
  // The options decide the shape: an array when several may be chosen, a single string otherwise,
  // and null when nothing was chosen, even with "multiple" set.
  EXPECT_EQ(plugins::open_dialog_answer(*opts, {"/a", "/b"}), R"(["/a","/b"])");
  EXPECT_EQ(plugins::open_dialog_answer(*opts, {}), "null");
  EXPECT_EQ(plugins::open_dialog_answer({}, {"/a"}), R"("/a")");
  EXPECT_EQ(plugins::split_plugin_command("plugin:dialog|open")->command, "open");
  EXPECT_FALSE(plugins::split_plugin_command("get_config"));
}

}  // namespace
}  // namespace corvane
