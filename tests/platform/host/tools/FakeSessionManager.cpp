// A stand-in for the desktop session's manager on the session bus: it owns
// org.gnome.SessionManager and answers Inhibit and Uninhibit, writing each call as a line
// ("Inhibit <flags> <cookie>", "Uninhibit <cookie>") to standard output. The start-up test
// runs it so that the program's inhibition of the screen saver can be seen.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Describes the object's one interface and its four methods. Incoming calls are checked against
// these signatures before they reach onCall.
const char* kIntrospection =
    "<node><interface name='org.gnome.SessionManager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
    "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='IsInhibited'><arg type='u' direction='in'/><arg type='b' direction='out'/></method>"
    "</interface></node>";

// Cookies start at 1 and grow by one with each Inhibit, so the first call gets 1 and the second
// gets 2. They are never reused.
guint gNextCookie = 1;

void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "Inhibit") == 0) {
        const char *app = nullptr, *reason = nullptr;
        guint32 xid = 0, flags = 0;
        // Reads the arguments as app, xid, reason and flags. The & forms borrow the strings from
        // params without copying them, so app is only used before the call returns.
        g_variant_get(params, "(&su&su)", &app, &xid, &reason, &flags);
        guint cookie = gNextCookie++;
        // The line gives flags before cookie, e.g. "Inhibit 8 1 app" for the first call.
        std::printf("Inhibit %u %u %s\n", flags, cookie, app);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else if (g_strcmp0(method, "Uninhibit") == 0) {
        guint32 cookie = 0;
        g_variant_get(params, "(u)", &cookie);
        std::printf("Uninhibit %u\n", cookie);
        // A null value sends an empty reply, matching Uninhibit's lack of out arguments.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (g_strcmp0(method, "RegisterClient") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/gnome/SessionManager/Client1"));
    } else {
        // IsInhibited, and any other call that gets this far, is answered false.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }
    // Flushes so that a reader on a pipe sees each line as soon as the call is answered.
    std::fflush(stdout);
}

void onBus(GDBusConnection* bus, const char*, gpointer data) {
    // Static, because the registered object keeps using the vtable after this returns.
    static const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
    auto* info = static_cast<GDBusNodeInfo*>(data);
    g_dbus_connection_register_object(bus, "/org/gnome/SessionManager", info->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
}

void onName(GDBusConnection*, const char*, gpointer) {
    // Printed only once the name is owned, so a reader can wait for this line before starting the
    // program.
    std::printf("ready\n");
    std::fflush(stdout);
}

void onLost(GDBusConnection*, const char*, gpointer) {
    std::fprintf(stderr, "cannot own org.gnome.SessionManager\n");
    std::exit(1);
}

}  // namespace

int main() {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE, onBus, onName,
                   onLost, info, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Runs until the process is ended from outside or by onLost's exit.
    g_main_loop_run(loop);
    return 0;
}
