// The GTK/WebKit side of the shell. Everything here runs on the GUI thread except the
// posting functions, which hand work to the GTK main loop and return at once.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>
#include <cstdlib>
#include <cstring>

#include "cv/base/json.hpp"
#include "cv/base/log.hpp"
#include "host/plugins.hpp"
#include "shell/shell.hpp"

namespace corvane::shell {

namespace {

constexpr const char* kScheme = "corvane";
constexpr const char* kOrigin = "corvane://localhost/";
constexpr const char* kTarget = "corvane_lib";

// Runs a function on the GUI thread without waiting for it.
void post_to_gui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool automation_requested() {
  const char* v = std::getenv("CORVANE_AUTOMATION");
  return v && std::strcmp(v, "1") == 0;
}

// Answers one page call through WebKit's reply object, on the GUI thread.
class WebReplySink final : public ReplySink {
 public:
  WebReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~WebReplySink() override {
    // Dropped without an answer (never happens through Reply); release on the GUI thread.
    if (reply_) finish(R"({"ok":false,"error":"command was dropped without an answer"})");
  }
  void resolve(std::string json_body) override {
    finish(framed(R"({"ok":true,"result":)", std::move(json_body)));
  }
  void reject(std::string json_error_value) override {
    finish(framed(R"({"ok":false,"error":)", std::move(json_error_value)));
  }

 private:
  // The answer made in the value's own buffer: a long list is shifted once, not copied into
  // a second one.
  static std::string framed(std::string_view member, std::string value) {
    value.reserve(member.size() + value.size() + 1);
    value.insert(0, member);
    value.push_back('}');
    return value;
  }
  void finish(std::string text) {
    auto* reply = std::exchange(reply_, nullptr);
    auto* context = std::exchange(context_, nullptr);
    post_to_gui([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class GtkApplicationImpl;

class GtkShellPort final : public ShellPort {
 public:
  explicit GtkShellPort(GtkApplicationImpl* app) : app_(app) {}
  void emit(std::string_view event, std::string payload_json) override;
  GtkApplicationImpl* app_;
};

class GtkApplicationImpl final : public Application {
 public:
  GtkApplicationImpl(Context context, std::vector<Plugin> plugins,
                     std::function<cv::Status(AppHandle&)> setup,
                     std::function<void(Invocation)> invoke)
      : context_(std::move(context)),
        plugins_(std::move(plugins)),
        setup_(std::move(setup)),
        invoke_(std::move(invoke)) {
    port_ = std::make_shared<GtkShellPort>(this);
    handle_ = AppHandle(port_, nullptr);
  }

  AppHandle handle() override { return handle_; }

  void run(std::function<void(AppHandle&, RunEvent)> on_event) override {
    on_event_ = std::move(on_event);
    web_context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context_, kScheme,
                                           &GtkApplicationImpl::on_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (automation_requested()) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started",
                       G_CALLBACK(&GtkApplicationImpl::on_automation_started), this);
    }
    for (const auto& w : context_.windows) create_window(w);

    // The hook runs once the windows exist and before the page's first command.
    if (setup_) {
      if (auto st = setup_(handle_); !st)
        cv::fatal(fmt::format("error while running setup hook: {}", st.error().outermost()));
    }
    on_event_(handle_, RunEvent::Ready);
    gtk_main();
    on_event_(handle_, RunEvent::Exit);
  }

  // Delivers an event to every view; called on the GUI thread.
  void deliver_event(const std::string& script) {
    for (auto* view : views_)
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  }

 private:
  void create_window(const WindowSettings& settings) {
    auto* manager = webkit_user_content_manager_new();
    add_script(manager, plugins::bridge_page_script());
    for (const auto& p : plugins_)
      if (!p.page_script.empty()) add_script(manager, p.page_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "corvane",
                                                                           nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::corvane",
                     G_CALLBACK(&GtkApplicationImpl::on_script_message), this);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", manager,
        "is-controlled-by-automation", automation_requested() ? TRUE : FALSE, nullptr));
    g_object_unref(manager);
    auto* ws = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_write_console_messages_to_stdout(ws, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
    if (const char* dev = std::getenv("CORVANE_DEVTOOLS"); dev && *dev)
      webkit_settings_set_enable_developer_extras(ws, TRUE);
    GdkRGBA background{0.07, 0.07, 0.08, 1.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkApplicationImpl::on_decide_policy),
                     this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkApplicationImpl::on_press),
                     nullptr);

    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, settings.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkApplicationImpl::on_window_destroy), this);
    views_.push_back(view);
    if (!main_view_) main_view_ = view;

    std::string uri = std::string(kOrigin) + settings.page;
    // The page comes with the load: asked of the scheme, it would first wait a round trip
    // between the web process and this one, while everything else of the start waits on it.
    std::optional<std::string> page;
    if (const Asset* asset = find_asset(context_.assets, "/" + settings.page))
      page = inflate_asset(*asset);
    if (page) {
      GBytes* bytes = g_bytes_new(page->data(), page->size());
      webkit_web_view_load_bytes(view, bytes, "text/html", "UTF-8", uri.c_str());
      g_bytes_unref(bytes);
    } else {
      webkit_web_view_load_uri(view, uri.c_str());
    }
    gtk_widget_show_all(window);
  }

  // WebKit shows an element's title as the view's tooltip and hands over a new text only when
  // the pointer moves onto an element with another title; the toolkit, asked again on the next
  // motion, would bring the pressed button's title back over whatever the press opened. A pointer
  // press takes the tooltip down until WebKit sets the next title, which turns it back on.
  static gboolean on_press(GtkWidget* view, GdkEvent*, gpointer) {
    gtk_widget_set_has_tooltip(view, FALSE);
    return FALSE;
  }

  // The page says when one of its modal dialogs opens or closes ("plugin:window|modal" with
  // {open}). A dialog is not always opened by a press the toolkit saw (a key, or WebDriver's
  // pointer in the tests), and the title WebKit handed over just before it opened is of what
  // lies under it now: the toolkit would show that over the dialog once its delay ran out.
  // The tooltip goes, as after a press, shown or pending, until WebKit sets the next title,
  // which is then of what the pointer is over in the dialog.
  static void on_modal_changed(const nlohmann::json& args, WebKitWebView* view, Reply reply) {
    if (!args.is_object() || !args.contains("open") || !args["open"].is_boolean())
      return reply.reject_text("plugin:window|modal needs a boolean `open`");
    if (view) {
      gtk_widget_set_has_tooltip(GTK_WIDGET(view), FALSE);
      // Asked as if the pointer moved: with no tooltip wanted, the shown one goes.
      gtk_widget_trigger_tooltip_query(GTK_WIDGET(view));
    }
    reply.resolve("null");
  }

  static void add_script(WebKitUserContentManager* manager, std::string_view source) {
    std::string text(source);
    auto* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }

  static void on_window_destroy(GtkWidget* window, gpointer self_ptr) {
    auto* self = static_cast<GtkApplicationImpl*>(self_ptr);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    std::erase_if(self->views_, [&](WebKitWebView* v) { return GTK_WIDGET(v) == child; });
    self->on_event_(self->handle_, RunEvent::WindowEvent);
    if (self->views_.empty()) {
      self->on_event_(self->handle_, RunEvent::ExitRequested);
      gtk_main_quit();
    }
  }

  // Only our own pages are shown in the view; anything else would get the command bridge.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
        std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0)
      return FALSE;
    cv::log::warn(kTarget, "blocked navigation to {}", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApplicationImpl*>(self_ptr);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Asset* asset = find_asset(self->context_.assets, path ? path : "/");
    std::optional<std::string> data;
    if (asset) data = inflate_asset(*asset);
    if (!data) {
      GError* error =
          g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = g_bytes_new(data->data(), data->size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(data->size()));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With explicit headers WebKit takes the type from them, not from set_content_type.
    soup_message_headers_append(headers, "Content-Type", asset->content_type);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* web_reply, gpointer self_ptr) {
    auto* self = static_cast<GtkApplicationImpl*>(self_ptr);
    Reply reply(std::make_unique<WebReplySink>(web_reply, jsc_value_get_context(value)));

    // Only a page of our own origin may call commands.
    const char* uri = self->main_view_ ? webkit_web_view_get_uri(self->main_view_) : nullptr;
    if (!uri || std::strncmp(uri, kOrigin, std::strlen(kOrigin)) != 0) {
      reply.reject_text("commands are only accepted from the application's own page");
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      reply.reject_text("invalid command message");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto parsed = cv::json::parse_strict(text);
    g_free(text);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") ||
        !(*parsed)["cmd"].is_string()) {
      reply.reject_text("invalid command message");
      return TRUE;
    }
    std::string name = (*parsed)["cmd"].get<std::string>();
    nlohmann::json args =
        parsed->contains("args") ? std::move((*parsed)["args"]) : nlohmann::json::object();

    if (auto pc = plugins::split_plugin_command(name)) {
      // The window's own command: only this shell has a window.
      if (pc->plugin == "window" && pc->command == "modal") {
        on_modal_changed(args, self->main_view_, std::move(reply));
        return TRUE;
      }
      for (auto& p : self->plugins_) {
        if (p.name == pc->plugin) {
          p.handler(pc->command, args, std::move(reply));
          return TRUE;
        }
      }
    }
    Invocation inv;
    inv.name = std::move(name);
    inv.payload = Payload::from_json(std::move(args));
    inv.app = self->handle_;
    inv.reply = std::move(reply);
    self->invoke_(std::move(inv));
    return TRUE;
  }

  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer self_ptr) {
    return static_cast<GtkApplicationImpl*>(self_ptr)->main_view_;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self_ptr) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "corvane");
    webkit_application_info_set_version(info, 0, 1, 52);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(&GtkApplicationImpl::on_create_automation_view), self_ptr);
  }

  Context context_;
  std::vector<Plugin> plugins_;
  std::function<cv::Status(AppHandle&)> setup_;
  std::function<void(Invocation)> invoke_;
  std::function<void(AppHandle&, RunEvent)> on_event_;
  std::shared_ptr<GtkShellPort> port_;
  AppHandle handle_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<WebKitWebView*> views_;
  WebKitWebView* main_view_ = nullptr;
};

void GtkShellPort::emit(std::string_view event, std::string payload_json) {
  std::string script = fmt::format("window.__CORVANE__&&window.__CORVANE__.dispatch({},{});",
                                   cv::json::quote(event), payload_json);
  auto* app = app_;
  post_to_gui([app, script = std::move(script)] { app->deliver_event(script); });
}

}  // namespace

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(std::function<cv::Status(AppHandle&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(std::function<void(Invocation)> handler) {
  invoke_ = std::move(handler);
  return *this;
}

cv::Result<std::unique_ptr<Application>> Builder::build(Context context) {
  if (!gtk_init_check(nullptr, nullptr)) return cv::fail("cannot open a display (is DISPLAY set?)");
  if (!context.identifier.empty()) g_set_prgname(context.identifier.c_str());
  g_set_application_name("Corvane");
  return std::unique_ptr<Application>(new GtkApplicationImpl(
      std::move(context), std::move(plugins_), std::move(setup_), std::move(invoke_)));
}

}  // namespace corvane::shell
