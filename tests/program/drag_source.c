/* A window that offers the URIs given as its arguments as a drag of text/uri-list: the drop test
 * drags from it onto the program with xdotool, through the X server as a user's drag goes. It ends
 * once its drag has ended. */
#include <gtk/gtk.h>

static GString *list;

static void on_get(GtkWidget *w, GdkDragContext *dc, GtkSelectionData *sel, guint info, guint time,
                   gpointer data) {
  (void)w, (void)dc, (void)info, (void)time, (void)data;
  gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8, (const guchar *)list->str,
                         (gint)list->len);
}

static void on_end(GtkWidget *w, GdkDragContext *dc, gpointer data) {
  (void)w, (void)dc, (void)data;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  list = g_string_new("");
  for (int i = 1; i < argc; i++) {
    g_string_append(list, argv[i]);
    g_string_append(list, "\r\n");
  }
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "cw-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(win), 160, 120);
  GtkWidget *box = gtk_event_box_new();
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
