// The tray on the StatusNotifier protocol through libayatana-appindicator3.
// The library is loaded at run time: a system without it, or a session
// without a tray host, still runs the program, only without an icon.
#include "platform/tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/folders.h"
#include "base/startup_marks.h"

namespace qn::platform {

namespace {

// The session bus name whose owner keeps track of tray icons; host_present follows whether anyone
// owns it.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
// This and the next are passed as plain ints, since the library is reached through dlsym and its
// header with the enums is not included.
constexpr int category_application_status = 0;
constexpr int status_active = 1;

// The library's functions as typed pointers. dlsym checks no types, so each signature here must
// match the C function bound to it in load_indicator. The table is handed out only when every slot
// is filled, so callers need not test them.
struct Indicator {
    using New = void* (*)(const gchar*, const gchar*, int);
    using SetInt = void (*)(void*, int);
    using SetMenu = void (*)(void*, GtkMenu*);
    using SetText = void (*)(void*, const gchar*);
    using SetIcon = void (*)(void*, const gchar*, const gchar*);
    using SetWidget = void (*)(void*, GtkWidget*);
    New make = nullptr;
    SetInt set_status = nullptr;
    SetMenu set_menu = nullptr;
    SetText set_title = nullptr;
    SetIcon set_icon = nullptr;
    SetWidget set_secondary_target = nullptr;
};

// F is deduced from the slot, which gives the untyped address its signature. False means the
// library lacks the name.
template <class F>
bool bind(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

std::optional<Indicator> load_indicator() {
    // The handle is never closed, which keeps the function pointers valid for the life of the
    // process. Another call gets the same loaded library.
    void* library = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    Indicator api;
    const bool all = bind(library, "app_indicator_new", api.make) &&
                     bind(library, "app_indicator_set_status", api.set_status) &&
                     bind(library, "app_indicator_set_menu", api.set_menu) &&
                     bind(library, "app_indicator_set_title", api.set_title) &&
                     bind(library, "app_indicator_set_icon_full", api.set_icon) &&
                     bind(library, "app_indicator_set_secondary_activate_target", api.set_secondary_target);
    if (!all) return std::nullopt;  // the library stays loaded: it is small and loaded once
    return api;
}

// The icon as a PNG in the cache folder, where the tray host can read it.
std::optional<std::filesystem::path> write_icon(const TrayConfig& config) {
    auto cache = user_cache_dir();
    // The pixels must be exactly width * height * 4 bytes, as the pixbuf reads that many without a
    // check of its own: a 32 x 32 icon needs 4096. Starting the product with size_t keeps it from
    // being computed in a narrower type.
    if (!cache || config.icon_width == 0 || config.icon_height == 0 ||
        config.icon_rgba.size() != std::size_t{config.icon_width} * config.icon_height * 4) {
        return std::nullopt;
    }
    std::filesystem::path folder = *cache / config.application_id / "tray";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::path file = folder / (config.application_id + "-tray.png");
    // Borrows the pixels without copying them and has no function to free them, so config must
    // outlive the pixbuf. Rows follow each other without padding, hence the stride of width * 4.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(config.icon_width),
                                                 static_cast<int>(config.icon_height),
                                                 static_cast<int>(config.icon_width * 4), nullptr, nullptr);
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    return file;
}

// Owns the menu, the indicator and the bus watch. The menu items and the watch hold a plain
// pointer to this object, so it must stay at one address while they exist.
class LinuxTray final : public Tray {
public:
    explicit LinuxTray(TrayConfig config) : config_(std::move(config)) {}

    // The watch goes first, so that neither bus handler is called with a pointer to a tray being
    // destroyed. Each field may still be empty when build stopped early.
    ~LinuxTray() override {
        if (watch_ != 0) g_bus_unwatch_name(watch_);
        if (indicator_ != nullptr) g_object_unref(indicator_);
        if (menu_ != nullptr) g_object_unref(menu_);
    }

    // The order matters: the indicator needs the finished menu and items_, and on_appeared reads
    // indicator_, so the watch comes last. On an error the destructor releases what was made so
    // far.
    base::Result<void> build() {
        menu_ = gtk_menu_new();
        if (menu_ == nullptr) return base::fail("the tray menu could not be made");
        // A new menu has a floating reference; sinking it makes this object an owner, which the
        // unref in the destructor matches.
        g_object_ref_sink(menu_);
        for (const auto& item : config_.items) {
            GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
            if (widget == nullptr) return base::fail("the tray menu item " + item.id + " could not be made");
            gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
            // The item carries the tray and its own copy of the id, which is all on_item needs.
            // The copy is freed together with the widget.
            g_object_set_data(G_OBJECT(widget), "qn-tray", this);
            g_object_set_data_full(G_OBJECT(widget), "qn-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(on_item), nullptr);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
            // Borrowed: the menu owns the widget. With a repeated id both items appear in the
            // menu, but set_label and label reach only the later one.
            items_[item.id] = widget;
        }
        gtk_widget_show_all(menu_);
        attach_indicator();
        watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                  on_vanished, this, nullptr);
        return {};
    }

    base::Result<void> set_label(const std::string& id, const std::string& text) override {
        auto it = items_.find(id);
        if (it == items_.end()) return base::fail("no tray menu item " + id);
        gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
        return {};
    }

    // An unknown id gives an empty string, the same as an item whose label is empty.
    std::string label(const std::string& id) const override {
        auto it = items_.find(id);
        if (it == items_.end()) return {};
        const gchar* text = gtk_menu_item_get_label(GTK_MENU_ITEM(it->second));
        return text != nullptr ? text : "";
    }

    bool host_present() const override { return present_.load(); }

private:
    // Reports no error: without the library or the indicator it returns early with indicator_
    // null, and build still succeeds. A missing icon file only leads to a named theme icon
    // instead.
    void attach_indicator() {
        base::startup_mark("tray menu");
        auto api = load_indicator();
        base::startup_mark("tray dlopen");
        if (!api) return;
        auto icon = write_icon(config_);
        base::startup_mark("tray icon");
        // The icon goes by its absolute path, with no icon theme path: with a
        // theme path set, the library's fallback for a session without a tray
        // host (a GtkStatusIcon) walks the theme's search path past its end
        // and reads beyond the array. Hosts and that fallback both take a path.
        std::string name = icon ? icon->string() : "application-x-executable";
        indicator_ = static_cast<GObject*>(api->make(config_.application_id.c_str(), name.c_str(),
                                                     category_application_status));
        base::startup_mark("tray new");
        if (indicator_ == nullptr) return;
        api->set_icon(indicator_, name.c_str(), config_.tooltip.c_str());
        api->set_title(indicator_, config_.tooltip.c_str());
        api->set_menu(indicator_, GTK_MENU(menu_));
        // The protocol has no left click of its own; the middle click opens.
        if (!config_.items.empty()) api->set_secondary_target(indicator_, items_[config_.items.front().id]);
        // Comes last, so the indicator becomes active with its icon, title and menu already set.
        api->set_status(indicator_, status_active);
    }

    static void on_item(GtkMenuItem* item, gpointer /*unused*/) {
        auto* self = static_cast<LinuxTray*>(g_object_get_data(G_OBJECT(item), "qn-tray"));
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qn-id"));
        if (self == nullptr || id == nullptr || !self->config_.on_menu) return;
        self->config_.on_menu(id);
    }

    static void on_appeared(GDBusConnection* /*bus*/, const gchar* /*name*/, const gchar* /*owner*/, gpointer self) {
        auto* tray = static_cast<LinuxTray*>(self);
        // A watcher on the bus is not enough: without an indicator there is no icon to show, so
        // the tray counts as absent.
        tray->present_.store(tray->indicator_ != nullptr);
    }

    static void on_vanished(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer self) {
        static_cast<LinuxTray*>(self)->present_.store(false);
    }

    // Kept for the whole life of the tray, since on_item calls on_menu from it long after build.
    TrayConfig config_;
    GtkWidget* menu_ = nullptr;
    GObject* indicator_ = nullptr;
    std::map<std::string, GtkWidget*> items_;
    guint watch_ = 0;
    // False until the bus has reported an owner, so it can still be false right after create_tray.
    // Atomic, so that it can be read while a handler on another thread writes it.
    std::atomic<bool> present_{false};
};

}  // namespace

// The tray is put on the heap before build, because build hands out its address. A failed build
// destroys it here and passes on the error.
base::Result<std::unique_ptr<Tray>> create_tray(TrayConfig config) {
    auto tray = std::make_unique<LinuxTray>(std::move(config));
    if (auto built = tray->build(); !built) return std::unexpected(built.error());
    return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace qn::platform
