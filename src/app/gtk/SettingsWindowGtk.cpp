// The settings dialog's window on GTK 3: a module beside the player, loaded when the
// dialog is shown, so that the player itself starts where GTK is missing.
#include "app/SettingsDialogControls.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <string>
#include <type_traits>

// The picture above the lists (PNG, 231 x 70), embedded at build time.
extern const unsigned char settingsPicture[];
extern const std::size_t settingsPictureSize;

namespace {

using List = SettingsDialogControls::List;
constexpr int listCount = SettingsDialogControls::listCount;
constexpr int pictureWidth = 231, pictureHeight = 70;

GdkPixbuf* decodePicture()
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return nullptr;
    GdkPixbuf* picture = nullptr;
    if (gdk_pixbuf_loader_write(loader, settingsPicture, settingsPictureSize, nullptr)
        && gdk_pixbuf_loader_close(loader, nullptr)) {
        picture = gdk_pixbuf_loader_get_pixbuf(loader);
        if (picture)
            g_object_ref(picture);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return picture;
}

GtkWidget* framed(const char* label, GtkWidget* child)
{
    GtkWidget* frame = gtk_frame_new(label);
    gtk_container_set_border_width(GTK_CONTAINER(child), 6);
    gtk_container_add(GTK_CONTAINER(frame), child);
    return frame;
}

GtkWidget* inBox(GtkWidget* child)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), child, TRUE, TRUE, 0);
    return box;
}

// The buttons inside a widget (a list's own) leave the dialog's default where it is
// when they take the focus.
void keepTheDefault(GtkWidget* widget, gpointer)
{
    if (GTK_IS_BUTTON(widget))
        gtk_widget_set_receives_default(widget, FALSE);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), &keepTheDefault, nullptr);
}

bool isReturn(guint key)
{
    return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

// While the dialog is shown, Ctrl+C and a termination request leave it as "&Exit"
// does (the player's own handlers only take note of them for its main loop); the
// player's handlers are back afterwards. `leave` is called on the toolkit's loop.
class SignalsLeave {
public:
    SignalsLeave(GSourceFunc leave, gpointer window)
    {
        for (std::size_t i = 0; i < signals.size(); ++i) {
            sigaction(signals[i], nullptr, &previous_[i]);
            sources_[i] = g_unix_signal_add(signals[i], leave, window);
        }
    }
    ~SignalsLeave()
    {
        // Removing its source puts the default action back; a signal in between waits
        // for the player's handler.
        sigset_t held, before;
        sigemptyset(&held);
        for (int signal : signals)
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &before);
        for (std::size_t i = 0; i < signals.size(); ++i) {
            g_source_remove(sources_[i]);
            sigaction(signals[i], &previous_[i], nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    SignalsLeave(const SignalsLeave&) = delete;
    SignalsLeave& operator=(const SignalsLeave&) = delete;

private:
    static constexpr std::array<int, 2> signals { SIGINT, SIGTERM };

    std::array<struct sigaction, 2> previous_ {};
    std::array<guint, 2> sources_ {};
};

class SettingsWindow final : public SettingsDialogMessages {
public:
    explicit SettingsWindow(SettingsDialogControls& controls);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    int run();
    void showMessage(const char* text, const char* caption) override;

private:
    GtkWidget* makeList(List list, const char* name);
    GtkWidget* makeModeGrid();
    GtkWidget* makeButtons();
    void refresh();
    void pressGo();
    void leave();

    static void listChanged(GtkComboBox* combo, gpointer self);
    static void goClicked(GtkButton*, gpointer self);
    static void exitClicked(GtkButton*, gpointer self);
    static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean signalled(gpointer self);
    static gboolean drawPicture(GtkWidget* area, cairo_t* cairo, gpointer self);

    SettingsDialogControls& controls_;
    GdkPixbuf* picture_ = nullptr;
    GtkWidget* dialog_ = nullptr;
    std::array<GtkWidget*, listCount> lists_ {};
    std::array<gulong, listCount> handlers_ {};
    GtkWidget* go_ = nullptr;
    GtkWidget* exit_ = nullptr;
    // The message shown over the dialog, while it is.
    GtkWidget* message_ = nullptr;
    bool leaving_ = false;
};

SettingsWindow::SettingsWindow(SettingsDialogControls& controls)
    : controls_(controls)
    , picture_(decodePicture())
{
    dialog_ = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog_), "Settings");
    gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog_), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog_), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(dialog_), 8);

    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_name(area, "picture");
    gtk_widget_set_size_request(area, pictureWidth, pictureHeight);
    g_signal_connect(area, "draw", G_CALLBACK(drawPicture), this);

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
    gtk_box_set_spacing(GTK_BOX(content), 6);
    gtk_box_pack_start(GTK_BOX(content), framed(nullptr, inBox(area)), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content),
        framed("Display adapter", inBox(makeList(SettingsDialogControls::adapterList, "adapters"))), FALSE,
        FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), framed("Display mode", makeModeGrid()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content),
        framed("Sound device", inBox(makeList(SettingsDialogControls::soundDeviceList, "soundDevices"))),
        FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), makeButtons(), FALSE, FALSE, 4);

    g_signal_connect(dialog_, "key-press-event", G_CALLBACK(keyPressed), this);
}

SettingsWindow::~SettingsWindow()
{
    gtk_widget_destroy(dialog_);
    // The window goes from the screen before the demo's own opens.
    while (gtk_events_pending())
        gtk_main_iteration();
    if (picture_)
        g_object_unref(picture_);
}

// A drop-down list as wide as its longest entry: adapter and device names are shown
// whole. Its button would take the default from "&GO!" whenever it has the focus.
GtkWidget* SettingsWindow::makeList(List list, const char* name)
{
    GtkWidget* combo = gtk_combo_box_text_new();
    gtk_widget_set_name(combo, name);
    gtk_widget_set_hexpand(combo, TRUE);
    keepTheDefault(combo, nullptr);
    g_object_set_data(G_OBJECT(combo), "list", GINT_TO_POINTER(int(list)));
    lists_[list] = combo;
    handlers_[list] = g_signal_connect(combo, "changed", G_CALLBACK(listChanged), this);
    return combo;
}

GtkWidget* SettingsWindow::makeModeGrid()
{
    struct Row {
        const char* label;
        List list;
        const char* name;
    };
    const Row rows[] = {
        { "Resolution", SettingsDialogControls::resolutionList, "resolutions" },
        { "Bit Depth", SettingsDialogControls::bitDepthList, "bitDepths" },
        { "Refresh Rate", SettingsDialogControls::refreshRateList, "refreshRates" },
    };
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    int top = 0;
    for (const Row& row : rows) {
        GtkWidget* label = gtk_label_new(row.label);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_grid_attach(GTK_GRID(grid), label, 0, top, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), makeList(row.list, row.name), 1, top, 1, 1);
        ++top;
    }
    return grid;
}

GtkWidget* SettingsWindow::makeButtons()
{
    go_ = gtk_button_new_with_mnemonic("_GO!");
    exit_ = gtk_button_new_with_mnemonic("_Exit");
    gtk_widget_set_name(go_, "go");
    gtk_widget_set_name(exit_, "exit");
    for (GtkWidget* button : { go_, exit_ })
        gtk_widget_set_size_request(button, 84, -1);
    // The default button (made so once it is in the window), marked as the theme marks
    // the action a dialog suggests.
    gtk_widget_set_can_default(go_, TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(go_), GTK_STYLE_CLASS_SUGGESTED_ACTION);
    g_signal_connect(go_, "clicked", G_CALLBACK(goClicked), this);
    g_signal_connect(exit_, "clicked", G_CALLBACK(exitClicked), this);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(row), go_, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(row), exit_, FALSE, FALSE, 0);
    return row;
}

int SettingsWindow::run()
{
    // Opening may already show a message (the remembered adapter has no mode).
    SignalsLeave signals(&SettingsWindow::signalled, this);
    controls_.open(*this);
    if (leaving_)
        return settingsWindowExit;
    refresh();
    gtk_widget_show_all(dialog_);
    gtk_widget_grab_default(go_);
    gtk_widget_grab_focus(lists_[SettingsDialogControls::adapterList]);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog_));
    // Closing the window is "&Exit", as its close box was.
    return response == settingsWindowGo ? settingsWindowGo : settingsWindowExit;
}

// The lists as the dialog holds them; the lists' own change signals stay quiet meanwhile.
// A list emptied for a moment cannot hold the keyboard focus, so the focus goes back to
// where it was: a list changed with the arrow keys keeps it.
void SettingsWindow::refresh()
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog_));
    if (focus)
        g_object_ref(focus);
    for (int i = 0; i < listCount; ++i) {
        const List list = List(i);
        GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(lists_[i]);
        g_signal_handler_block(combo, handlers_[i]);
        gtk_combo_box_text_remove_all(combo);
        for (int entry = 0; entry < controls_.entryCount(list); ++entry)
            gtk_combo_box_text_append_text(combo, controls_.entryText(list, entry));
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), controls_.selection(list));
        g_signal_handler_unblock(combo, handlers_[i]);
    }
    gtk_widget_set_sensitive(go_, controls_.goEnabled());
    if (focus) {
        if (gtk_window_get_focus(GTK_WINDOW(dialog_)) != focus && gtk_widget_is_sensitive(focus))
            gtk_widget_grab_focus(focus);
        g_object_unref(focus);
    }
}

void SettingsWindow::pressGo()
{
    if (controls_.go())
        gtk_dialog_response(GTK_DIALOG(dialog_), settingsWindowGo);
}

// Leaving as "&Exit" does, also from under a message.
void SettingsWindow::leave()
{
    leaving_ = true;
    if (message_)
        gtk_dialog_response(GTK_DIALOG(message_), GTK_RESPONSE_CLOSE);
    gtk_dialog_response(GTK_DIALOG(dialog_), settingsWindowExit);
}

void SettingsWindow::showMessage(const char* text, const char* caption)
{
    if (leaving_)
        return;
    std::string lines = text ? text : "";
    for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at))
        lines.erase(at, 1);
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(dialog_),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER, GTK_BUTTONS_OK,
        "%s", lines.c_str());
    gtk_widget_set_name(box, "message");
    gtk_window_set_title(GTK_WINDOW(box), caption ? caption : "");
    message_ = box;
    gtk_dialog_run(GTK_DIALOG(box));
    message_ = nullptr;
    gtk_widget_destroy(box);
}

void SettingsWindow::listChanged(GtkComboBox* combo, gpointer self)
{
    auto* window = static_cast<SettingsWindow*>(self);
    const List list = List(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(combo), "list")));
    window->controls_.select(list, gtk_combo_box_get_active(combo));
    window->refresh();
}

void SettingsWindow::goClicked(GtkButton*, gpointer self)
{
    static_cast<SettingsWindow*>(self)->pressGo();
}

gboolean SettingsWindow::signalled(gpointer self)
{
    static_cast<SettingsWindow*>(self)->leave();
    return G_SOURCE_CONTINUE;
}

void SettingsWindow::exitClicked(GtkButton*, gpointer self)
{
    gtk_dialog_response(GTK_DIALOG(static_cast<SettingsWindow*>(self)->dialog_), settingsWindowExit);
}

// Return is "&GO!" wherever the focus is (but on "&Exit", which it presses), as in a
// dialog whose default button it is; Escape is "&Exit". An open list takes its keys
// before they come here.
gboolean SettingsWindow::keyPressed(GtkWidget*, GdkEventKey* event, gpointer self)
{
    auto* window = static_cast<SettingsWindow*>(self);
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != 0)
        return FALSE;
    if (event->keyval == GDK_KEY_Escape) {
        gtk_dialog_response(GTK_DIALOG(window->dialog_), settingsWindowExit);
        return TRUE;
    }
    if (isReturn(event->keyval) && gtk_window_get_focus(GTK_WINDOW(window->dialog_)) != window->exit_) {
        window->pressGo();
        return TRUE;
    }
    return FALSE;
}

// The picture stretched over the area, as the whole source.
gboolean SettingsWindow::drawPicture(GtkWidget* area, cairo_t* cairo, gpointer self)
{
    GdkPixbuf* picture = static_cast<SettingsWindow*>(self)->picture_;
    if (!picture)
        return FALSE;
    cairo_scale(cairo, double(gtk_widget_get_allocated_width(area)) / gdk_pixbuf_get_width(picture),
        double(gtk_widget_get_allocated_height(area)) / gdk_pixbuf_get_height(picture));
    gdk_cairo_set_source_pixbuf(cairo, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
    cairo_paint(cairo);
    return TRUE;
}

bool startGtk()
{
    // The player's number formats stay those of the C locale.
    static const bool started = [] {
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return started;
}

}

extern "C" __attribute__((visibility("default"))) int moonquarrySettingsWindow(
    int interfaceVersion, SettingsDialogControls* controls)
{
    if (interfaceVersion != settingsWindowInterface || !controls || !startGtk())
        return settingsWindowUnavailable;
    SettingsWindow window(*controls);
    return window.run();
}

static_assert(std::is_same_v<decltype(moonquarrySettingsWindow), RunSettingsWindow>);
