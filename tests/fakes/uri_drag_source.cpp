// An outside program that files are dragged from, as a file manager offers
// them: a small window whose whole face is an XDND drag source of
// text/uri-list for the paths given. The end-to-end tests press in it and
// move the pointer onto the program's window with xdotool.
//
//   qn_uri_drag_source <title> <path>...
//
// Prints "ready" once the window is shown and "drop <ok|failed>" when a drag
// ends, then quits; a drag never started ends it after 120 s.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;
bool g_failed = false;

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<gchar*> list;
  for (auto& uri : g_uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  // A failed drop is told in drag-failed first; drag-end always comes.
  if (!g_failed) std::printf("drop ok\n");
  std::fflush(stdout);
  gtk_main_quit();
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  g_failed = true;
  std::printf("drop failed %d\n", static_cast<int>(result));
  std::fflush(stdout);
  gtk_main_quit();
  return TRUE;
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

gboolean give_up(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: qn_uri_drag_source <title> <path>...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(argv[i], nullptr, &error);
    if (!uri) {
      std::fprintf(stderr, "not an absolute path: %s (%s)\n", argv[i], error ? error->message : "");
      g_clear_error(&error);
      return 2;
    }
    g_uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 240, 160);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* face = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(face), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), face);

  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(face, GDK_BUTTON1_MASK, &target, 1, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(face, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  g_signal_connect(face, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(face, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);

  gtk_widget_show_all(window);
  g_timeout_add_seconds(120, give_up, nullptr);
  gtk_main();
  return 0;
}
