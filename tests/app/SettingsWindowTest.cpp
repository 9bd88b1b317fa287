// The settings dialog's GTK window, loaded from its module as the player loads it and
// driven from inside its own loop: its controls, picture and texts, a resolution
// chosen and Return pressed, Escape, an adapter without modes, the keyboard alone (keys
// typed on the X server's keyboard), the default button's look, whole adapter names,
// and Ctrl+C or a termination request, also under a message. Needs a display (the test
// command runs under a virtual X server); skipped without one. Pictures of the dialog
// land in test-pictures/ of the build folder.
#include "app/SettingsChoice.h"
#include "audio/AudioOutput.h"
#include "music/MusicPlayer.h"
#include "platform/EmbeddedModule.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

#if MOONQUARRY_SETTINGS_WINDOW

#include "XKeyboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <tuple>

namespace {

const std::filesystem::path pictures = std::filesystem::path(MOONQUARRY_BINARY_DIR) / "test-pictures";
const std::filesystem::path windowModuleFile = builtModules / settingsWindowModuleName;

// The window module as the player carries it, loaded from memory once for every test:
// a toolkit that has started stays loaded.
EmbeddedModule& windowModule()
{
    static const std::vector<unsigned char> bytes = fileBytes(windowModuleFile);
    static EmbeddedModule module(settingsWindowModuleName, bytes);
    return module;
}

void forEachWidget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit)
{
    visit(widget);
    if (GTK_IS_CONTAINER(widget)) {
        std::vector<GtkWidget*> children;
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer list) {
                static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
            },
            &children);
        for (GtkWidget* child : children)
            forEachWidget(child, visit);
    }
}

GtkWidget* named(GtkWidget* root, const char* name)
{
    GtkWidget* found = nullptr;
    forEachWidget(root, [&](GtkWidget* w) {
        if (!found && g_strcmp0(gtk_widget_get_name(w), name) == 0)
            found = w;
    });
    return found;
}

// The shown toplevel of that name ("message") or that title ("Settings").
GtkWidget* shownWindow(const char* nameOrTitle)
{
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        GtkWidget* w = GTK_WIDGET(t->data);
        if (gtk_widget_get_mapped(w)
            && (g_strcmp0(gtk_widget_get_name(w), nameOrTitle) == 0
                || g_strcmp0(gtk_window_get_title(GTK_WINDOW(w)), nameOrTitle) == 0))
            found = w;
    }
    g_list_free(toplevels);
    return found;
}

std::vector<std::string> entries(GtkWidget* combo)
{
    std::vector<std::string> out;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &iter, 0, &text, -1);
        out.emplace_back(text ? text : "");
        g_free(text);
    }
    return out;
}

std::string active(GtkWidget* combo)
{
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

void choose(GtkWidget* combo, const std::string& text)
{
    const std::vector<std::string> all = entries(combo);
    const auto at = std::find(all.begin(), all.end(), text);
    ASSERT_NE(at, all.end()) << text;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), int(at - all.begin()));
}

// A key pressed in the dialog, delivered as the display delivers it to the focused window.
void pressKey(GtkWidget* dialog, guint keyval)
{
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(
            gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count)
        && count > 0)
        event->key.hardware_keycode = guint16(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Whether the keyboard focus is on that widget or inside it (a list's button).
bool focusIn(GtkWidget* dialog, GtkWidget* widget)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// The widgets that pass `filter`, with their texts, top to bottom and left to right.
std::vector<std::string> onScreen(GtkWidget* dialog, const std::function<const char*(GtkWidget*)>& textOf)
{
    std::vector<std::tuple<int, int, std::string>> found;
    forEachWidget(dialog, [&](GtkWidget* w) {
        const char* text = gtk_widget_get_mapped(w) ? textOf(w) : nullptr;
        int x = 0, y = 0;
        if (text && gtk_widget_translate_coordinates(w, dialog, 0, 0, &x, &y))
            found.emplace_back(y, x, text);
    });
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (const auto& [y, x, text] : found)
        texts.push_back(text);
    return texts;
}

// The mean red, green and blue of a widget as the window draws it.
std::array<double, 3> meanColour(GtkWidget* dialog, GtkWidget* widget)
{
    const int width = gtk_widget_get_allocated_width(dialog),
              height = gtk_widget_get_allocated_height(dialog);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cairo = cairo_create(surface);
    gtk_widget_draw(dialog, cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, dialog, 0, 0, &x, &y);
    std::array<double, 3> sum {};
    int count = 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = std::max(y, 0); row < std::min(y + gtk_widget_get_allocated_height(widget), height); ++row)
        for (int col = std::max(x, 0); col < std::min(x + gtk_widget_get_allocated_width(widget), width);
             ++col) {
            const std::uint32_t pixel
                = *reinterpret_cast<const std::uint32_t*>(data + row * stride + col * 4);
            for (int c = 0; c < 3; ++c)
                sum[c] += (pixel >> (16 - 8 * c)) & 0xFF;
            ++count;
        }
    cairo_surface_destroy(surface);
    for (double& channel : sum)
        channel /= std::max(count, 1);
    return sum;
}

// Draws a window into a picture, saves it, and counts the colours inside its picture area (if any).
int saveDialogPicture(GtkWidget* dialog, const std::string& file)
{
    const int width = gtk_widget_get_allocated_width(dialog),
              height = gtk_widget_get_allocated_height(dialog);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    gtk_widget_draw(dialog, cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    std::filesystem::create_directories(pictures);
    EXPECT_EQ(cairo_surface_write_to_png(surface, (pictures / file).c_str()), CAIRO_STATUS_SUCCESS);

    GtkWidget* area = named(dialog, "picture");
    if (!area) {
        cairo_surface_destroy(surface);
        return 0;
    }
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(area, dialog, 0, 0, &x, &y);
    std::set<std::uint32_t> colours;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = y; row < y + gtk_widget_get_allocated_height(area) && row < height; ++row)
        for (int col = x; col < x + gtk_widget_get_allocated_width(area) && col < width; ++col)
            colours.insert(*reinterpret_cast<const std::uint32_t*>(data + row * stride + col * 4));
    cairo_surface_destroy(surface);
    return int(colours.size());
}

// The whole screen with the dialog on it, as a user would see it.
void saveScreenPicture(const std::string& file)
{
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* screen
        = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(screen, (pictures / file).c_str(), "png", nullptr, nullptr));
    g_object_unref(screen);
}

// Runs steps inside the dialog's loop, one per tick once the previous one is done; a
// step returns false to be tried again at the next tick. A dialog still open after
// the steps (or after 30 seconds) is closed, and the test fails.
class Driver {
public:
    explicit Driver(std::vector<std::function<bool()>> steps)
        : steps_(std::move(steps))
        , started_(std::chrono::steady_clock::now())
    {
        source_ = g_timeout_add(40, &Driver::tick, this);
    }
    ~Driver()
    {
        if (source_)
            g_source_remove(source_);
    }
    bool finished() const { return next_ == steps_.size(); }

private:
    static gboolean tick(gpointer self)
    {
        auto* driver = static_cast<Driver*>(self);
        const bool late = std::chrono::steady_clock::now() - driver->started_ > std::chrono::seconds(30);
        if (driver->next_ < driver->steps_.size() && !late) {
            if (driver->steps_[driver->next_]())
                ++driver->next_;
            return G_SOURCE_CONTINUE;
        }
        if (GtkWidget* dialog = shownWindow("Settings")) {
            ADD_FAILURE() << "the dialog is still open after step " << driver->next_;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
        }
        return G_SOURCE_CONTINUE;
    }

    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point started_;
    guint source_ = 0;
};

// A step that lets the theme's transitions (a button greyed out) finish before a picture.
std::function<bool()> settle()
{
    return [since = std::optional<std::chrono::steady_clock::time_point>()]() mutable {
        if (!since)
            since = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - *since > std::chrono::milliseconds(400);
    };
}

std::vector<D3DDISPLAYMODE> cardModes()
{
    return { displayMode(640, 480, 60), displayMode(800, 600, 60), displayMode(800, 600, 75),
        displayMode(1024, 768, 60), displayMode(1024, 768, 75), displayMode(1024, 768, 75, D3DFMT_R5G6B5),
        displayMode(1280, 1024, 60) };
}

}

class SettingsWindowTest : public WithSettingsFile {
protected:
    void SetUp() override
    {
        WithSettingsFile::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(std::filesystem::exists(windowModuleFile)) << windowModuleFile;
        audio::useSilentAudioDriver();
        music.emplace(folder.string());
        music->listDevices(devices);
    }

    // Shows the dialog through the window module, as a full-screen start does.
    bool runDialog(std::vector<recording::AdapterConfig> adapters, Driver& driver)
    {
        direct3d = recordingAdapters(std::move(adapters));
        const bool chosen
            = chooseSettings(*music, SettingsSource { store(), &windowModule() })(*direct3d, settings);
        EXPECT_TRUE(driver.finished());
        return chosen;
    }

    std::optional<MusicPlayer> music;
    std::vector<std::string> devices;
    ComPtr<recording::RecordingDirect3D> direct3d;
    DisplaySettings settings;
};

TEST_F(SettingsWindowTest, ShowsTheControlsInTheirOrderAndEscapeLeaves)
{
    GtkWidget* dialog = nullptr;
    Driver driver({
        [&] {
            dialog = shownWindow("Settings");
            return dialog && gtk_widget_get_mapped(named(dialog, "picture"));
        },
        settle(),
        [&] {
            const auto frame = [](GtkWidget* w) -> const char* {
                return GTK_IS_FRAME(w)
                    ? (gtk_frame_get_label(GTK_FRAME(w)) ? gtk_frame_get_label(GTK_FRAME(w)) : "")
                    : nullptr;
            };
            const auto label
                = [](GtkWidget* w) { return GTK_IS_LABEL(w) ? gtk_label_get_label(GTK_LABEL(w)) : nullptr; };
            const auto list
                = [](GtkWidget* w) { return GTK_IS_COMBO_BOX(w) ? gtk_widget_get_name(w) : nullptr; };
            EXPECT_EQ(onScreen(dialog, frame),
                (std::vector<std::string> { "", "Display adapter", "Display mode", "Sound device" }));
            EXPECT_EQ(onScreen(dialog, list),
                (std::vector<std::string> {
                    "adapters", "resolutions", "bitDepths", "refreshRates", "soundDevices" }));
            EXPECT_EQ(onScreen(dialog, label),
                (std::vector<std::string> { "Display adapter", "Display mode", "Resolution", "Bit Depth",
                    "Refresh Rate", "Sound device", "_GO!", "_Exit" }));
            EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), std::string("Settings"));
            EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(named(dialog, "go"))));
            EXPECT_EQ(entries(named(dialog, "adapters")), (std::vector<std::string> { "First card" }));
            EXPECT_EQ(active(named(dialog, "resolutions")), "1024x768");
            EXPECT_EQ(entries(named(dialog, "bitDepths")), (std::vector<std::string> { "32bpp", "16bpp" }));
            EXPECT_EQ(entries(named(dialog, "refreshRates")), (std::vector<std::string> { "60Hz", "75Hz" }));
            EXPECT_EQ(entries(named(dialog, "soundDevices")), devices);
            EXPECT_EQ(active(named(dialog, "soundDevices")), devices.at(0));
            // The picture fills its area with more than a background colour.
            EXPECT_GT(saveDialogPicture(dialog, "settings-dialog.png"), 50);
            saveScreenPicture("settings-dialog-screen.png");
            pressKey(dialog, GDK_KEY_Escape);
            return true;
        },
    });
    EXPECT_FALSE(runDialog({ adapterWithModes("First card", cardModes()) }, driver));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(music->soundDevice(), -1);
}

TEST_F(SettingsWindowTest, ChosenResolutionAndReturnHandOverAndRememberTheMode)
{
    remember("Last Adapter=0\nLast Mode=1024 768 85 22\nLast Sound Device=1\n");
    GtkWidget* dialog = nullptr;
    Driver driver({
        [&] {
            dialog = shownWindow("Settings");
            return dialog != nullptr;
        },
        [&] {
            EXPECT_EQ(active(named(dialog, "refreshRates")), "75Hz");
            choose(named(dialog, "resolutions"), "800x600");
            return true;
        },
        settle(),
        [&] {
            EXPECT_EQ(active(named(dialog, "resolutions")), "800x600");
            EXPECT_EQ(entries(named(dialog, "bitDepths")), std::vector<std::string> { "32bpp" });
            EXPECT_EQ(entries(named(dialog, "refreshRates")), (std::vector<std::string> { "60Hz", "75Hz" }));
            EXPECT_EQ(active(named(dialog, "refreshRates")), "75Hz");
            saveDialogPicture(dialog, "settings-dialog-800x600.png");
            pressKey(dialog, GDK_KEY_Return);
            return true;
        },
    });
    ASSERT_TRUE(runDialog({ adapterWithModes("First card", cardModes()) }, driver));
    EXPECT_EQ(settings.adapter, 0u);
    EXPECT_EQ(settings.mode.Width, 800u);
    EXPECT_EQ(settings.mode.Height, 600u);
    EXPECT_EQ(settings.mode.RefreshRate, 75u);
    EXPECT_EQ(settings.mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(music->soundDevice(), 1);
    EXPECT_EQ(remembered(), "Last Adapter=0\nLast Mode=800 600 75 22\nLast Sound Device=1\n");
}

TEST_F(SettingsWindowTest, AdapterWithoutModesShowsTheMessageAndDisablesGo)
{
    GtkWidget* dialog = nullptr;
    struct MessageSeen {
        std::string text, title;
        std::function<bool()> settled = settle();
    } seen;
    // Runs while the message holds the dialog's change of adapter.
    auto answerMessage = [](gpointer data) -> gboolean {
        auto* seen = static_cast<MessageSeen*>(data);
        GtkWidget* message = shownWindow("message");
        if (!message || !seen->settled())
            return G_SOURCE_CONTINUE;
        gchar* text = nullptr;
        g_object_get(message, "text", &text, nullptr);
        seen->text = text ? text : "";
        seen->title = gtk_window_get_title(GTK_WINDOW(message));
        g_free(text);
        saveDialogPicture(message, "settings-dialog-message.png");
        gtk_dialog_response(GTK_DIALOG(message), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
    };
    Driver driver({
        [&] {
            dialog = shownWindow("Settings");
            return dialog != nullptr;
        },
        [&] {
            EXPECT_TRUE(gtk_widget_get_sensitive(named(dialog, "go")));
            g_timeout_add(40, answerMessage, &seen);
            choose(named(dialog, "adapters"), "Second card");
            EXPECT_EQ(seen.text, "No valid modes found on this adapter.\nPlease try to upgrade your driver.");
            EXPECT_EQ(seen.title, "Error!");
            EXPECT_FALSE(gtk_widget_get_sensitive(named(dialog, "go")));
            EXPECT_TRUE(entries(named(dialog, "resolutions")).empty());
            return true;
        },
        settle(),
        [&] {
            saveDialogPicture(dialog, "settings-dialog-no-modes.png");
            // Return does nothing while there is no mode.
            pressKey(dialog, GDK_KEY_Return);
            return true;
        },
        [&] {
            EXPECT_TRUE(shownWindow("Settings"));
            choose(named(dialog, "adapters"), "First card");
            EXPECT_TRUE(gtk_widget_get_sensitive(named(dialog, "go")));
            EXPECT_EQ(active(named(dialog, "resolutions")), "1024x768");
            gtk_button_clicked(GTK_BUTTON(named(dialog, "exit")));
            return true;
        },
    });
    EXPECT_FALSE(runDialog(
        { adapterWithModes("First card", cardModes()), adapterWithModes("Second card", {}) }, driver));
    EXPECT_FALSE(std::filesystem::exists(path));
}

volatile std::sig_atomic_t interruptsSeen = 0;

TEST_F(SettingsWindowTest, InterruptLeavesTheDialogAndGivesBackThePlayersHandler)
{
    // The player's handler only takes note of the signal for its main loop.
    struct sigaction player {
    }, before {};
    player.sa_handler = [](int) { interruptsSeen = interruptsSeen + 1; };
    sigaction(SIGINT, &player, &before);
    Driver driver({
        [&] { return shownWindow("Settings") != nullptr; },
        [&] {
            kill(getpid(), SIGINT);
            return true;
        },
    });
    EXPECT_FALSE(runDialog({ adapterWithModes("First card", cardModes()) }, driver));
    struct sigaction after { };
    sigaction(SIGINT, &before, &after);
    EXPECT_EQ(after.sa_handler, player.sa_handler);
    EXPECT_EQ(interruptsSeen, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SettingsWindowTest, TheKeyboardAloneChoosesWhatTheUserMeans)
{
    // Tab Tab Down: the bit depth; Tab Tab Down: the sound device; Return: "&GO!". A list
    // changed with an arrow key keeps the focus, so that the next Tab goes on from it.
    GtkWidget* dialog = nullptr;
    Driver driver({
        [&] {
            dialog = shownWindow("Settings");
            if (!dialog || !gtk_widget_get_mapped(dialog))
                return false;
            // The virtual X server of the tests offers XTest.
            EXPECT_TRUE(keyboardTypingPossible());
            focusXWindow(dialog);
            return true;
        },
        [&] {
            return gtk_window_is_active(GTK_WINDOW(dialog)) && focusIn(dialog, named(dialog, "adapters"));
        },
        [&] {
            typeKeys({ GDK_KEY_Tab, GDK_KEY_Tab, GDK_KEY_Down });
            return true;
        },
        settle(),
        [&] {
            EXPECT_EQ(active(named(dialog, "bitDepths")), "16bpp");
            EXPECT_TRUE(focusIn(dialog, named(dialog, "bitDepths")));
            typeKeys({ GDK_KEY_Tab, GDK_KEY_Tab, GDK_KEY_Down });
            return true;
        },
        settle(),
        [&] {
            EXPECT_EQ(active(named(dialog, "resolutions")), "1024x768");
            EXPECT_EQ(active(named(dialog, "soundDevices")), devices.at(1));
            EXPECT_TRUE(focusIn(dialog, named(dialog, "soundDevices")));
            typeKeys({ GDK_KEY_Return });
            return true;
        },
    });
    // Run alone (by its own process, as the suite runs it), the dialog opens on an X
    // server of its own, whose keyboard no other test's window shares.
    if (const std::string why = useOwnXServer(); !why.empty())
        std::fprintf(stderr, "Typing on the shared display: %s\n", why.c_str());
    ASSERT_GE(devices.size(), 2u);
    ASSERT_TRUE(runDialog({ adapterWithModes("First card", cardModes()) }, driver));
    EXPECT_EQ(settings.mode.Width, 1024u);
    EXPECT_EQ(settings.mode.Height, 768u);
    EXPECT_EQ(settings.mode.RefreshRate, 75u);
    EXPECT_EQ(settings.mode.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(music->soundDevice(), 1);
    EXPECT_EQ(remembered(), "Last Adapter=0\nLast Mode=1024 768 75 23\nLast Sound Device=1\n");
}

TEST_F(SettingsWindowTest, GoLooksLikeTheDefaultButtonAndAdapterNamesShowWhole)
{
    const char* longName = "Moonquarry Reference Rasterizer, a software adapter (LLVM 15.0.6, 256 bits)";
    GtkWidget* dialog = nullptr;
    Driver driver({
        [&] {
            dialog = shownWindow("Settings");
            return dialog && gtk_widget_get_mapped(named(dialog, "go"));
        },
        settle(),
        [&] {
            GtkWidget* go = named(dialog, "go");
            EXPECT_TRUE(gtk_widget_has_default(go));
            // The theme sets the default button apart from the others.
            const std::array<double, 3> goColour = meanColour(dialog, go),
                                        exitColour = meanColour(dialog, named(dialog, "exit"));
            double difference = 0;
            for (int c = 0; c < 3; ++c)
                difference += std::abs(goColour[c] - exitColour[c]);
            EXPECT_GT(difference, 30.0) << "GO! and Exit look alike";
            // The adapter's list is wider than its name: nothing of it is cut off.
            GtkWidget* adapters = named(dialog, "adapters");
            EXPECT_EQ(active(adapters), longName);
            PangoLayout* layout = gtk_widget_create_pango_layout(adapters, longName);
            int textWidth = 0;
            pango_layout_get_pixel_size(layout, &textWidth, nullptr);
            g_object_unref(layout);
            EXPECT_GT(gtk_widget_get_allocated_width(adapters), textWidth);
            saveDialogPicture(dialog, "settings-dialog-long-adapter.png");
            pressKey(dialog, GDK_KEY_Escape);
            return true;
        },
    });
    EXPECT_FALSE(runDialog({ adapterWithModes(longName, cardModes()) }, driver));
}

namespace {

// Sends a signal once the message shows, and answers the message itself if it is
// still there 3 seconds later: the dialog should have taken it away at once.
struct SignalUnderMessage {
    explicit SignalUnderMessage(int signal)
        : signal(signal)
    {
    }

    int signal;
    std::optional<std::chrono::steady_clock::time_point> sent;
    bool outlived = false;

    static gboolean tick(gpointer data)
    {
        auto* self = static_cast<SignalUnderMessage*>(data);
        GtkWidget* message = shownWindow("message");
        if (!self->sent && message) {
            self->sent = std::chrono::steady_clock::now();
            kill(getpid(), self->signal);
        } else if (self->sent && message
            && std::chrono::steady_clock::now() - *self->sent > std::chrono::seconds(3)) {
            self->outlived = true;
            gtk_dialog_response(GTK_DIALOG(message), GTK_RESPONSE_OK);
        }
        // The test removes the source.
        return G_SOURCE_CONTINUE;
    }
};

}

TEST_F(SettingsWindowTest, ATerminationRequestUnderTheNoModesMessageLeaves)
{
    // Once with the message of a chosen adapter, once with the message of the remembered
    // one, shown while the dialog opens (the player's own handler only takes note).
    struct sigaction player {
    }, before {};
    player.sa_handler = [](int) { interruptsSeen = interruptsSeen + 1; };
    sigaction(SIGTERM, &player, &before);
    interruptsSeen = 0;
    for (const bool atOpening : { false, true }) {
        SCOPED_TRACE(atOpening ? "message at opening" : "message after a change");
        if (atOpening)
            remember("Last Adapter=1\n");
        SignalUnderMessage watch(SIGTERM);
        const guint source = g_timeout_add(40, &SignalUnderMessage::tick, &watch);
        // At opening the dialog should not show at all.
        std::vector<std::function<bool()>> steps;
        if (!atOpening)
            steps = { [&] { return shownWindow("Settings") != nullptr; },
                [&] {
                    choose(named(shownWindow("Settings"), "adapters"), "Second card");
                    return true;
                } };
        Driver driver(std::move(steps));
        EXPECT_FALSE(runDialog(
            { adapterWithModes("First card", cardModes()), adapterWithModes("Second card", {}) }, driver));
        g_source_remove(source);
        EXPECT_TRUE(watch.sent);
        EXPECT_FALSE(watch.outlived) << "the message stayed after the signal";
    }
    struct sigaction after { };
    sigaction(SIGTERM, &before, &after);
    EXPECT_EQ(after.sa_handler, player.sa_handler);
    EXPECT_EQ(interruptsSeen, 0);
}

#endif
