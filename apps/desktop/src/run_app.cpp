#include "run_app.hpp"

#include <pthread.h>

#include <fmt/format.h>

#include <future>
#include <memory>

#include "app/first_reads.hpp"
#include "app/setup_app.hpp"
#include "app/start_up.hpp"
#include "commands/dispatcher.hpp"
#include "cv/base/log.hpp"
#include "host/command_bridge.hpp"
#include "shell/shell.hpp"

namespace corvane {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

shell::Context generate_context() {
  shell::Context ctx;
  ctx.windows.push_back(shell::WindowSettings{
      .label = "main",
      .page = "index.html",
      .title = "Corvane",
      .width = 1440,
      .height = 900,
      .min_width = 1080,
      .min_height = 700,
  });
  ctx.assets = shell::embedded_assets();
  ctx.identifier = "corvane";
  return ctx;
}

// The context is large; it is built on a thread with a stack of its own.
shell::Context build_context_on_own_stack() {
  struct Job {
    shell::Context ctx;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->ctx = generate_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) cv::fatal("failed to spawn the thread that builds the application context");
  if (pthread_join(thread, nullptr) != 0) cv::fatal("failed to build the application context");
  return std::move(job.ctx);
}

}  // namespace

void run_app() {
  cv::log::install();
  // What the page's first view waits on, read while the page loads.
  auto first_reads = std::make_shared<FirstReads>(
      std::vector<std::string>{"get_stats", "list_albums", "list_artists"});
  auto bridge = std::make_shared<CommandBridge>([first_reads](Invocation& inv) {
    return first_reads->answer(inv) || invoke_handler_call_once(inv);
  });

  shell::Builder builder;
  builder.plugin(shell::opener_plugin());
  builder.plugin(shell::dialog_plugin());
  // The library opens (on a first open building its indexes) while GTK starts and the window
  // maps; the page shows its frame meanwhile and its calls wait in the bridge. A failure is
  // reported once the window exists, as it was when the hook opened the library itself.
  std::promise<AppHandle> shell_handle;
  auto handle = shell_handle.get_future().share();
  StartUp start_up(
      bridge,
      [handle]() -> cv::Status {
        auto opened = open_library();
        AppHandle app = handle.get();
        if (!opened) return std::unexpected(std::move(opened.error()));
        return finish_setup(app, std::move(*opened));
      },
      &fail_start_up, [first_reads, handle] { first_reads->read(handle.get()); });
  builder.setup([&shell_handle, &start_up](AppHandle& app) -> cv::Status {
    shell_handle.set_value(app);
    start_up.run_here_if_not_started();
    return {};
  });
  builder.invoke_handler([bridge](Invocation inv) { bridge->submit(std::move(inv)); });

  shell::Context context = build_context_on_own_stack();
  auto app = builder.build(std::move(context));
  if (!app) cv::fatal(fmt::format("error while building the application: {}", app.error().chain()));
  (*app)->run([&start_up](AppHandle& handle, RunEvent event) {
    if (event == RunEvent::Exit) start_up.wait();
    run_event_handler(handle, event);
  });
  bridge->stop();
}

}  // namespace corvane
