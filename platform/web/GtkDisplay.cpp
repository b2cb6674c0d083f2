#include "platform/web/GtkDisplay.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <cstdlib>
#include <string>

#include "platform/foundation/Bundle.h"

namespace web {

namespace {

// Adds a flag to a comma-separated list of GDK's debug flags, keeping the user's own.
std::string withFlag(const char* flags, const char* flag) {
    std::string list = flags ? flags : "";
    if (("," + list + ",").find(std::string(",") + flag + ",") != std::string::npos) return list;
    return list.empty() ? flag : list + "," + flag;
}

bool init() {
    const std::string id = foundation::bundle::identifier();
    // The X11 class and the Wayland app id come from the program's name: the desktop entry's.
    if (!g_get_prgname()) g_set_prgname(id.c_str());
    // The window's whole picture is drawn by Cairo into one image. GTK's GL renderer would
    // only upload it, and GDK's GL probe alone loads the system's GL driver (a software
    // one, with its compiler, where there is no GPU: tens of MB) that nothing here draws
    // with. A renderer the user chose stays, with GDK's GL as GTK has it. GDK reads its flags when
    // GTK starts; they are taken out of the environment again, so that the web engine's
    // own processes keep the GL they draw pages with.
    const bool ours = g_getenv("GSK_RENDERER") == nullptr;
    const std::string debugBefore = g_getenv("GDK_DEBUG") ? g_getenv("GDK_DEBUG") : "";
    const bool hadDebug = g_getenv("GDK_DEBUG") != nullptr;
    if (ours) {
        g_setenv("GSK_RENDERER", "cairo", TRUE);
        g_setenv("GDK_DEBUG", withFlag(g_getenv("GDK_DEBUG"), "gl-disable").c_str(), TRUE);
    }
    const bool ok = gtk_init_check();
    if (ours) {
        if (hadDebug) g_setenv("GDK_DEBUG", debugBefore.c_str(), TRUE);
        else g_unsetenv("GDK_DEBUG");
    }
#ifdef GDK_WINDOWING_X11
    if (ok && GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        gdk_x11_display_set_program_class(gdk_display_get_default(), id.c_str());
#endif
    return ok;
}

}  // namespace

bool openGtkDisplay() {
    // A display that could not be opened may be there at a later call.
    static bool ok = false;
    if (!ok) ok = init();
    return ok;
}

}  // namespace web
