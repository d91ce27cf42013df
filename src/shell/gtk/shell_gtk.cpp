// The window shell on Linux: GTK 3 and WebKit2GTK 4.1. Every GTK and WebKit call runs on the
// main thread; other threads reach it only through post().
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "common/i18n.hpp"
#include "common/log.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_script.hpp"
#include "shell/dialog.hpp"
#include "shell/dispatcher.hpp"
#include "shell/gtk/drop_gtk.hpp"
#include "shell/events.hpp"
#include "shell/markup.hpp"
#include "shell/shell.hpp"

namespace cw::shell {
namespace {

constexpr int kBorder = 5;  // width of the resize edges of the undecorated window
constexpr guint kFrameMs = 16;
// The native picture of the page gives way to the page after its first frame, or after this.
constexpr guint kCoverLimitMs = 4000;

// The page's look before its first frame, drawn natively: its ground, the header strip and the
// title where the page puts them (light theme colours of the page's style sheet).
gboolean drawCover(GtkWidget* widget, cairo_t* cr, gpointer) {
  const double width = gtk_widget_get_allocated_width(widget);
  cairo_set_source_rgb(cr, 0xe8 / 255.0, 0xec / 255.0, 0xf1 / 255.0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0xf5 / 255.0, 0xf6 / 255.0, 0xf8 / 255.0);
  cairo_rectangle(cr, 0, 0, width, 44);
  cairo_fill(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans Semi-Bold");
  pango_font_description_set_absolute_size(font, 15 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "Clipwright", -1);
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, nullptr, &textHeight);
  cairo_set_source_rgb(cr, 0x1a / 255.0, 0x1d / 255.0, 0x21 / 255.0);
  cairo_move_to(cr, 48, (44 - textHeight) / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  return TRUE;
}

// Runs `fn` on the main thread at the next turn of the main loop.
void post(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class GtkShell final : public Context {
 public:
  explicit GtkShell(Options options)
      : options_(std::move(options)),
        dispatcher_(options_.Bound),
        events_(std::string(kDeliverFn)),
        mainThread_(std::this_thread::get_id()) {}

  Status Open();
  void RunLoop();

  // Context
  void Emit(std::string_view name, const Json& payload) override {
    if (events_.Push(name, DumpJson(payload))) scheduleFlush();
  }
  Result<std::string> OpenFileDialog(const DialogOptions& o) override {
    return dialog(GTK_FILE_CHOOSER_ACTION_OPEN, o);
  }
  Result<std::vector<std::string>> OpenFilesDialog(const DialogOptions& o) override;
  Result<std::string> SaveFileDialog(const DialogOptions& o) override {
    return dialog(GTK_FILE_CHOOSER_ACTION_SAVE, o);
  }
  Result<std::string> DirectoryDialog(const DialogOptions& o) override {
    return dialog(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, o);
  }
  void Minimise() override {
    onMain<bool>([this] {
      if (window_ != nullptr) gtk_window_iconify(window_);
      return true;
    });
  }
  void Maximise() override { setMaximised(true); }
  void Unmaximise() override { setMaximised(false); }
  bool IsMaximised() override {
    return onMain<bool>(
        [this] { return window_ != nullptr && gtk_window_is_maximized(window_) != FALSE; });
  }
  void Notify(const std::string& title, const std::string& body, bool replace) override {
    post([this, title, body, replace] { notifyOnMain(title, body, replace); });
  }
  bool HasFocus() const override { return focused_.load(std::memory_order_relaxed); }
  void Quit() override {
    post([this] {
      if (!quitting_) {
        quitting_ = true;
        gtk_main_quit();
      }
    });
  }
  void RequestClose() override {
    post([this] { askClose(); });
  }
  void Show() override {
    post([this] { showWindow(); });
  }

 private:
  // Runs `fn` on the main thread and waits for its result; called from other threads.
  template <class T>
  T onMain(std::function<T()> fn) {
    if (std::this_thread::get_id() == mainThread_) return fn();
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }

  /// Makes the window and the web view and loads the page. UI thread.
  void openWindow();
  /// Closes the window, asking first when tasks run or wait. UI thread.
  void askClose();
  /// Destroys the window and the web view, so the web process ends, and quits once no task
  /// runs or waits any more. UI thread.
  void closeToBackground();
  /// Raises the window, or makes it anew after closeToBackground. UI thread.
  void showWindow();
  static gboolean checkBusy(gpointer self);
  Result<std::string> dialog(GtkFileChooserAction action, const DialogOptions& o);
  /// A file chooser with the title, buttons and filters of `o`; UI thread.
  GtkFileChooserNative* newChooser(GtkFileChooserAction action, const DialogOptions& o);
  /// Asks whether an existing file may be replaced; UI thread.
  bool confirmReplace(const std::string& path);
  void setMaximised(bool on);
  // Events are gathered for one frame and delivered as one script: a flood of lines costs the
  // page one evaluation per frame instead of one per main-loop turn.
  void scheduleFlush() {
    post(
        [this] {
          g_timeout_add_full(G_PRIORITY_DEFAULT, kFrameMs, &GtkShell::flushEvents, this, nullptr);
        },
        G_PRIORITY_DEFAULT);
  }
  /// Takes the native picture away, so the page shows. UI thread.
  void uncover();
  static gboolean flushEvents(gpointer self);
  void notifyOnMain(const std::string& title, const std::string& body, bool replace);
  void addResizeEdges(GtkOverlay* overlay);
  void setupAutomation();

  static void onUriScheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean onCall(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer self);
  static gboolean onReady(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply,
                          gpointer self);
  static gboolean onDrag(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply,
                         gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);

  Options options_;
  Dispatcher dispatcher_;
  EventQueue events_;
  const std::thread::id mainThread_;

  // Main thread only. Without a window (window_ null after closeToBackground) the program goes
  // on for its tasks, and busyTimer_ asks each second whether any is left.
  GtkWindow* window_ = nullptr;
  std::atomic<bool> focused_{false};  // written on the UI thread from "is-active"
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* webContext_ = nullptr;
  bool automation_ = false;
  std::vector<GtkWidget*> edges_;
  bool quitting_ = false;
  bool asking_ = false;  // the close question is shown
  guint busyTimer_ = 0;
  GtkWidget* cover_ = nullptr;
  // Notifications still shown, each holding a reference until the server closes it, so that
  // its activation still reaches this window; the last one shown is at the back.
  std::vector<NotifyNotification*> notices_;

  std::mutex stateMu_;
  std::condition_variable stateChanged_;
  bool maximised_ = false;  // guarded by stateMu_; follows the window manager's reports
};

Status GtkShell::Open() {
  // One web view needs no context of its own; the default one starts faster.
  webContext_ = webkit_web_context_get_default();
  webkit_web_context_set_cache_model(webContext_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(webContext_, FALSE);
  webkit_web_context_register_uri_scheme(webContext_, std::string(kScheme).c_str(),
                                         &GtkShell::onUriScheme, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(webContext_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());
  automation_ = options_.Automation && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation_) setupAutomation();
  openWindow();
  return {};
}

void GtkShell::openWindow() {
  auto* content = webkit_user_content_manager_new();
  for (auto [name, handler] : {std::pair{kCallHandler, G_CALLBACK(&GtkShell::onCall)},
                               std::pair{kReadyHandler, G_CALLBACK(&GtkShell::onReady)},
                               std::pair{kDragHandler, G_CALLBACK(&GtkShell::onDrag)}}) {
    std::string n(name);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, n.c_str(),
                                                                           nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + n).c_str(), handler, this);
  }
  std::string script =
      BridgeScript(dispatcher_.ObjectName(), dispatcher_.MethodNames(), "linux");
  auto* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                      nullptr);
  webkit_user_content_manager_add_script(content, user);
  webkit_user_script_unref(user);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_,
                                       "user-content-manager", content,
                                       "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(content);  // the view holds it
  auto* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, automation_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!options_.Accelerated)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // One local page: no features it does not use, nothing kept for pages it never goes back to.
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (!options_.ContextMenu) {
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  // A closed page (window.close(), or a WebDriver session ending) leaves nothing to show: quit.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<GtkShell*>(self)->Quit();
                   }),
                   this);
  AcceptDrops(view_, *this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::onLoadChanged), this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer) -> gboolean {
                     log::Errorf("[shell] page load failed: {}: {}", uri,
                                 error ? error->message : "unknown");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason,
                                  gpointer) {
                     log::Error("[shell] web process ended; reloading the page");
                     webkit_web_view_load_uri(view, std::string(kStartUri).c_str());
                   }),
                   nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options_.Title.c_str());
  gtk_window_set_default_size(window_, options_.Width, options_.Height);
  gtk_window_set_decorated(window_, options_.Frameless ? FALSE : TRUE);
  GdkGeometry geometry{};
  geometry.min_width = options_.MinWidth;
  geometry.min_height = options_.MinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_icon_name(window_, "clipwright");
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkShell*>(self)->Quit();
                   }),
                   this);
  // The window manager's close asks first, as the page's close button does.
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->RequestClose();
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShell::onWindowState), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer self) {
                     static_cast<GtkShell*>(self)->focused_.store(
                         gtk_window_is_active(GTK_WINDOW(w)) != FALSE, std::memory_order_relaxed);
                   }),
                   this);

  auto* overlay = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  if (options_.Frameless) addResizeEdges(overlay);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay));

  // Until its first frame the view shows this colour, the page's own ground, not white.
  if (GdkRGBA ground{}; gdk_rgba_parse(&ground, options_.Background.c_str()))
    webkit_web_view_set_background_color(view_, &ground);
  webkit_web_view_load_uri(view_, std::string(kStartUri).c_str());
  // The web view draws nothing until its page has made a frame; the window shows the page's look
  // natively until then, so it never appears empty.
  cover_ = gtk_drawing_area_new();
  g_signal_connect(cover_, "draw", G_CALLBACK(&drawCover), nullptr);
  gtk_overlay_add_overlay(overlay, cover_);
  gtk_widget_show_all(GTK_WIDGET(window_));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCoverLimitMs,
      [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->uncover();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkShell::uncover() {
  if (cover_ == nullptr) return;
  gtk_widget_destroy(cover_);
  cover_ = nullptr;
}

void GtkShell::notifyOnMain(const std::string& title, const std::string& body, bool replace) {
  if (quitting_) return;
  // Without a window every end is told: nothing else shows it.
  if (window_ != nullptr && gtk_window_is_active(window_) != FALSE) return;
  if (notify_is_initted() == FALSE && notify_init("Clipwright") == FALSE) {
    log::Error("[shell] notifications: cannot reach the notification service");
    return;
  }
  // Servers read the body as markup, and it holds file names; the title is plain text.
  const std::string markup = EscapeMarkup(body);
  GError* error = nullptr;
  if (replace && !notices_.empty()) {
    NotifyNotification* last = notices_.back();
    notify_notification_update(last, title.c_str(), markup.c_str(), "clipwright");
    if (notify_notification_show(last, &error) == FALSE) {
      log::Errorf("[shell] notification: {}", error != nullptr ? error->message : "unknown");
      g_clear_error(&error);
    }
    return;
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), markup.c_str(), "clipwright");
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string("clipwright"));
  notify_notification_add_action(
      n, "default", i18n::Tr(i18n::Msg::OpenTaskList).c_str(),
      +[](NotifyNotification*, char*, gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        shell->showWindow();
        shell->Emit("window:show-tasks", Json::object());
      },
      this, nullptr);
  g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer self) {
                     auto& list = static_cast<GtkShell*>(self)->notices_;
                     std::erase(list, closed);
                     g_object_unref(closed);
                   }),
                   this);
  if (notify_notification_show(n, &error) == FALSE) {
    log::Errorf("[shell] notification: {}", error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    g_object_unref(n);
    return;
  }
  notices_.push_back(n);
}

void GtkShell::askClose() {
  if (quitting_ || asking_ || window_ == nullptr) return;
  const int busy = options_.Busy ? options_.Busy() : 0;
  if (busy == 0) {
    Quit();
    return;
  }
  enum { kWait = 1, kInterrupt = 2 };
  using i18n::Msg;
  const std::string text = i18n::TrCount(Msg::TasksBusy, busy);
  GtkWidget* ask = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(ask), options_.Title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(ask), i18n::Tr(Msg::WaitThenQuit).c_str(), kWait,
                         i18n::Tr(Msg::InterruptAndQuit).c_str(), kInterrupt,
                         i18n::Tr(Msg::Cancel).c_str(), GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  asking_ = true;
  // Escape and the dialog's own close answer GTK_RESPONSE_DELETE_EVENT: as the cancel button.
  const gint answer = gtk_dialog_run(GTK_DIALOG(ask));
  asking_ = false;
  gtk_widget_destroy(ask);
  if (answer == kInterrupt) {
    Quit();
  } else if (answer == kWait) {
    closeToBackground();
  }
}

void GtkShell::closeToBackground() {
  if (window_ == nullptr) return;
  log::Info("[shell] window closed; waiting for the tasks to finish");
  events_.SetGone(true);
  // Its destruction is no request to quit.
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  view_ = nullptr;
  cover_ = nullptr;
  edges_.clear();
  focused_.store(false, std::memory_order_relaxed);
  busyTimer_ = g_timeout_add_seconds(1, &GtkShell::checkBusy, this);
}

gboolean GtkShell::checkBusy(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->options_.Busy && shell->options_.Busy() > 0) return G_SOURCE_CONTINUE;
  shell->busyTimer_ = 0;
  log::Info("[shell] no task runs or waits any more; quitting");
  shell->Quit();
  return G_SOURCE_REMOVE;
}

void GtkShell::showWindow() {
  if (quitting_) return;
  if (window_ != nullptr) {
    gtk_window_present(window_);
    return;
  }
  if (busyTimer_ != 0) {
    g_source_remove(busyTimer_);
    busyTimer_ = 0;
  }
  log::Info("[shell] window shown again");
  events_.SetGone(false);
  openWindow();
}

void GtkShell::RunLoop() {
  if (options_.Startup) {
    // Lives as long as the process: start-up may still be unpacking when the window closes.
    // Without a thread the program runs as if no tools were found, rather than ending.
    if (Status s = StartThread([this] { options_.Startup(*this); }); !s)
      log::Errorf("[shell] start-up: {}", s.error().message());
  }
  gtk_main();
  quitting_ = true;
  if (options_.Shutdown) options_.Shutdown(*this);
}

void GtkShell::addResizeEdges(GtkOverlay* overlay) {
  struct Edge {
    GdkWindowEdge edge;
    GtkAlign h, v;
    int w, hgt;
    const char* cursor;
  };
  // Corners last, so they lie above the edges they overlap.
  const Edge edges[] = {
      {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kBorder, "n-resize"},
      {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kBorder, "s-resize"},
      {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kBorder, -1, "w-resize"},
      {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kBorder, -1, "e-resize"},
      {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, 2 * kBorder, 2 * kBorder,
       "nw-resize"},
      {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, 2 * kBorder, 2 * kBorder,
       "ne-resize"},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, 2 * kBorder, 2 * kBorder,
       "sw-resize"},
      {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, 2 * kBorder, 2 * kBorder,
       "se-resize"},
  };
  for (const auto& e : edges) {
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, e.h);
    gtk_widget_set_valign(box, e.v);
    gtk_widget_set_size_request(box, e.w, e.hgt);
    g_object_set_data(G_OBJECT(box), "cw-edge", GINT_TO_POINTER(static_cast<int>(e.edge)));
    g_object_set_data(G_OBJECT(box), "cw-cursor", const_cast<char*>(e.cursor));
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(box, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                       auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "cw-cursor"));
                       GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(w), name);
                       // An invisible event box gets its own input window inside the overlay.
                       gdk_window_set_cursor(gtk_widget_get_window(w), c);
                       if (c) g_object_unref(c);
                     }),
                     nullptr);
    g_signal_connect(box, "button-press-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEventButton* ev, gpointer self) -> gboolean {
                       if (ev->button != 1 || ev->type != GDK_BUTTON_PRESS) return FALSE;
                       auto edge = static_cast<GdkWindowEdge>(
                           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "cw-edge")));
                       gtk_window_begin_resize_drag(static_cast<GtkShell*>(self)->window_, edge,
                                                    1, static_cast<int>(ev->x_root),
                                                    static_cast<int>(ev->y_root), ev->time);
                       return TRUE;
                     }),
                     this);
    gtk_overlay_add_overlay(overlay, box);
    edges_.push_back(box);
  }
}

void GtkShell::setupAutomation() {
  // Only a WebDriver launch with --automation gets here; a normal start never allows automation.
  webkit_web_context_set_automation_allowed(webContext_, TRUE);
  g_signal_connect(
      webContext_, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "Clipwright");
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                           return static_cast<GtkShell*>(s)->view_;
                         }),
                         self);
      }),
      this);
}

void GtkShell::onUriScheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = AssetPath(path ? path : "");
  std::optional<std::string_view> data;
  if (file && shell->options_.Asset) data = shell->options_.Asset(*file);
  if (!data) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data->data(), static_cast<gssize>(data->size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(data->size()));
  std::string mime(MimeType(*file));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean GtkShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && IsPageUri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  log::Errorf("[shell] navigation refused: {}", uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkShell::onCall(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  std::string message;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    message = s;
    g_free(s);
  }
  // The reply is made in the context of the incoming message, on the main thread.
  JSCContext* jsContext = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  shell->dispatcher_.Handle(std::move(message), [jsContext, reply](std::string text) {
    post([jsContext, reply, text = std::move(text)] {
      JSCValue* answer = jsc_value_new_string(jsContext, text.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(jsContext);
    });
  });
  return TRUE;
}

gboolean GtkShell::onReady(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  if (jsc_value_is_string(value)) {
    char* what = jsc_value_to_string(value);
    const bool painted = std::string_view(what) == "painted";
    g_free(what);
    if (painted) {
      shell->uncover();
      return TRUE;
    }
  }
  if (shell->events_.SetReady(true)) shell->scheduleFlush();
  return TRUE;
}

gboolean GtkShell::onDrag(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(shell->window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, &mask);
  // The button may be up by the time the message arrives: a move would then stick to the pointer.
  if ((mask & GDK_BUTTON1_MASK) == 0) return TRUE;
  gtk_window_begin_move_drag(shell->window_, 1, x, y, GDK_CURRENT_TIME);
  return TRUE;
}

void GtkShell::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has no listeners yet: hold events until its bridge says it is ready.
  if (event == WEBKIT_LOAD_STARTED) static_cast<GtkShell*>(self)->events_.SetReady(false);
}

gboolean GtkShell::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    const bool on = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    for (GtkWidget* edge : shell->edges_) gtk_widget_set_visible(edge, !on);
    std::lock_guard lock(shell->stateMu_);
    shell->maximised_ = on;
    shell->stateChanged_.notify_all();
  }
  return FALSE;
}

gboolean GtkShell::flushEvents(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  std::string script = shell->events_.TakeScript();
  if (script.empty()) return G_SOURCE_REMOVE;
  if (shell->view_ != nullptr) {
    webkit_web_view_evaluate_javascript(shell->view_, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  return G_SOURCE_CONTINUE;  // one batch per main-loop turn, so input and drawing go on
}

void GtkShell::setMaximised(bool on) {
  const bool shown = onMain<bool>([this, on] {
    if (window_ == nullptr) return false;
    if (on) {
      gtk_window_maximize(window_);
    } else {
      gtk_window_unmaximize(window_);
    }
    return true;
  });
  if (!shown) return;
  // Wait for the window manager's answer, so that a following IsMaximised tells the new state.
  std::unique_lock lock(stateMu_);
  stateChanged_.wait_for(lock, std::chrono::milliseconds(500), [&] { return maximised_ == on; });
}

bool GtkShell::confirmReplace(const std::string& path) {
  using i18n::Msg;
  gchar* base = g_path_get_basename(path.c_str());
  const std::string question = i18n::Tr(Msg::ReplaceQuestion, std::string_view(base));
  g_free(base);
  GtkWidget* ask = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_window_set_title(GTK_WINDOW(ask), i18n::Tr(Msg::ReplaceTitle).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(ask), i18n::Tr(Msg::Cancel).c_str(), GTK_RESPONSE_CANCEL,
                         i18n::Tr(Msg::Replace).c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
  gint answer = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  return answer == GTK_RESPONSE_ACCEPT;
}

GtkFileChooserNative* GtkShell::newChooser(GtkFileChooserAction action, const DialogOptions& o) {
  using i18n::Msg;
  const Msg word = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? Msg::Save
                   : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? Msg::Select
                                                                     : Msg::Open;
  const std::string accept = i18n::Tr(word);
  const std::string cancel = i18n::Tr(Msg::Cancel);
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(o.Title.c_str(), window_, action, accept.c_str(), cancel.c_str());
  auto* chooser = GTK_FILE_CHOOSER(native);
  for (const auto& f : o.Filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.Name.c_str());
    for (const auto& p : SplitPatterns(f.Pattern)) gtk_file_filter_add_pattern(filter, p.c_str());
    g_object_set_data_full(G_OBJECT(filter), "cw-pattern", g_strdup(f.Pattern.c_str()), g_free);
    gtk_file_chooser_add_filter(chooser, filter);
  }
  return native;
}

Result<std::vector<std::string>> GtkShell::OpenFilesDialog(const DialogOptions& o) {
  using Paths = Result<std::vector<std::string>>;
  return onMain<Paths>([&]() -> Paths {
    GtkFileChooserNative* native = newChooser(GTK_FILE_CHOOSER_ACTION_OPEN, o);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    Paths result = std::vector<std::string>{};
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n != nullptr; n = n->next)
        result->emplace_back(static_cast<const char*>(n->data));
      g_slist_free_full(names, g_free);
      // Items that are no local file have no file name; only such items were chosen.
      if (result->empty()) result = Fail("the chosen items are not local files");
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    return result;
  });
}

Result<std::string> GtkShell::dialog(GtkFileChooserAction action, const DialogOptions& o) {
  return onMain<Result<std::string>>([&]() -> Result<std::string> {
    GtkFileChooserNative* native = newChooser(action, o);
    auto* chooser = GTK_FILE_CHOOSER(native);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!o.DefaultName.empty()) gtk_file_chooser_set_current_name(chooser, o.DefaultName.c_str());
    }
    std::string path;
    Result<std::string> result = path;
    // The chooser confirms the name as typed; when an extension is added here, the final name
    // is confirmed again, and a refusal goes back to the chooser.
    while (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(chooser);
      if (name == nullptr) {
        result = Fail("the chosen item is not a local file");
        break;
      }
      path = name;
      g_free(name);
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
        auto* pattern = selected ? static_cast<const char*>(
                                       g_object_get_data(G_OBJECT(selected), "cw-pattern"))
                                 : nullptr;
        std::string typed = path;
        if (pattern != nullptr) path = WithFilterExtension(path, pattern);
        if (path != typed && g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
            !confirmReplace(path)) {
          gchar* base = g_path_get_basename(path.c_str());
          gtk_file_chooser_set_current_name(chooser, base);
          g_free(base);
          path.clear();
          continue;
        }
      }
      result = PagePath(std::move(path));
      break;
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    return result;
  });
}

}  // namespace

Status Run(Options options) {
  if (!gtk_init_check(nullptr, nullptr)) return Fail("cannot open the display");
  // Lives until the process ends: request and start-up threads may outlast the main loop.
  auto* shell = new GtkShell(std::move(options));
  if (auto s = shell->Open(); !s) return s;
  shell->RunLoop();
  return {};
}

}  // namespace cw::shell
