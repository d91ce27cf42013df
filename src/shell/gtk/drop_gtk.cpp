// Drops from the desktop are taken before the web view sees them: the page would get only
// names, never the paths.
#include "shell/gtk/drop_gtk.hpp"

#include <string>

#include "common/log.hpp"
#include "shell/dispatcher.hpp"
#include "shell/drop.hpp"

namespace cw::shell {
namespace {

// One per view, freed with it. UI thread only.
struct DropState {
  Context* ctx = nullptr;
  bool over = false;     // "files:drag" {"over": true} was sent
  bool pending = false;  // a drop asked for its data
  double x = 0;
  double y = 0;
};

GdkAtom uriList() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag from another program that offers a list of URIs.
bool ours(GdkDragContext* dc) {
  if (gtk_drag_get_source_widget(dc) != nullptr) return false;  // started in the page
  for (GList* l = gdk_drag_context_list_targets(dc); l != nullptr; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == uriList()) return true;
  return false;
}

void tellOver(DropState* s, bool over) {
  if (s->over == over) return;
  s->over = over;
  s->ctx->Emit("files:drag", Json{{"over", over}});
}

gboolean onMotion(GtkWidget*, GdkDragContext* dc, gint, gint, guint time, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (!ours(dc)) return FALSE;
  gdk_drag_status(dc, GDK_ACTION_COPY, time);
  tellOver(s, true);
  return TRUE;
}

void onLeave(GtkWidget* w, GdkDragContext*, guint, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (!s->over) return;
  g_signal_stop_emission_by_name(w, "drag-leave");
  tellOver(s, false);
}

gboolean onDrop(GtkWidget* w, GdkDragContext* dc, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (!ours(dc)) return FALSE;
  s->pending = true;
  s->x = x;
  s->y = y;
  gtk_drag_get_data(w, dc, uriList(), time);
  return TRUE;
}

void onData(GtkWidget* w, GdkDragContext* dc, gint, gint, GtkSelectionData* sel, guint, guint time,
            gpointer data) {
  auto* s = static_cast<DropState*>(data);
  if (!s->pending) return;
  s->pending = false;
  g_signal_stop_emission_by_name(w, "drag-data-received");
  tellOver(s, false);
  // The raw bytes: a name that is not UTF-8 is refused by the sorting, not lost here.
  const guchar* bytes = gtk_selection_data_get_data(sel);
  const gint length = gtk_selection_data_get_length(sel);
  std::string text = bytes != nullptr && length > 0 ? std::string(reinterpret_cast<const char*>(bytes),
                                                                   static_cast<std::size_t>(length))
                                                    : std::string();
  gtk_drag_finish(dc, TRUE, FALSE, time);
  // Folders may be large: they are walked away from the UI thread.
  Context* ctx = s->ctx;
  const double x = s->x;
  const double y = s->y;
  if (auto st = StartThread([ctx, text = std::move(text), x, y] {
        ctx->Emit("files:dropped", DroppedPayload(SortUriList(text), x, y));
      });
      !st)
    log::Errorf("[shell] drop: {}", st.error().message());
}

}  // namespace

void AcceptDrops(WebKitWebView* view, Context& ctx) {
  auto* s = new DropState;
  s->ctx = &ctx;
  g_object_set_data_full(G_OBJECT(view), "cw-drop", s, [](gpointer p) { delete static_cast<DropState*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(&onMotion), s);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&onLeave), s);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&onDrop), s);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&onData), s);
}

}  // namespace cw::shell
