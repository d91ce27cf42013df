// The least a GTK + WebKitGTK program can do for the same job: show a page carried in the
// executable and answer one call from it. The measure the shell is compared against.
//   baseline first-call   exits as soon as the page's first call is answered
//   baseline stay         prints "ready" at the first call and keeps running
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Baseline</title></head>
<body><h1>Baseline</h1><script>
window.webkit.messageHandlers.call.postMessage('{"method":"Ready","args":[]}');
</script></body></html>)";

bool stay = false;

gboolean onCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (stay) {
    std::puts("ready");
    std::fflush(stdout);
  } else {
    gtk_main_quit();
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  stay = argc > 1 && std::strcmp(argv[1], "stay") == 0;
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "call", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::call", G_CALLBACK(onCall), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 750);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
