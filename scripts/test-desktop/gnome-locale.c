// The keyboard layouts of the GNOME test desktop. Mutter, run without GNOME
// Shell, takes its keymap once at start from org.freedesktop.locale1 on the
// system bus (GNOME Shell would apply the user's input sources instead).
// This program serves that name on the test desktop's own system bus with
// the layouts, variants and options given as arguments:
//
//   gnome-locale BUS-ADDRESS LAYOUTS VARIANTS OPTIONS
//
// e.g. "us,de" ",nodeadkeys" "grp:shift_caps_switch". It runs until ended.
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

static const char* introspection =
    "<node><interface name='org.freedesktop.locale1'>"
    "<property name='Locale' type='as' access='read'/>"
    "<property name='X11Layout' type='s' access='read'/>"
    "<property name='X11Model' type='s' access='read'/>"
    "<property name='X11Variant' type='s' access='read'/>"
    "<property name='X11Options' type='s' access='read'/>"
    "<property name='VConsoleKeymap' type='s' access='read'/>"
    "<property name='VConsoleKeymapToggle' type='s' access='read'/>"
    "</interface></node>";

static char** arguments;

static GVariant* property(GDBusConnection* connection, const gchar* sender, const gchar* path,
                          const gchar* interface, const gchar* name, GError** error, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)error, (void)data;
  if (strcmp(name, "Locale") == 0) {
    const char* locale[] = {"LANG=C.UTF-8", NULL};
    return g_variant_new_strv(locale, -1);
  }
  if (strcmp(name, "X11Layout") == 0) return g_variant_new_string(arguments[2]);
  if (strcmp(name, "X11Variant") == 0) return g_variant_new_string(arguments[3]);
  if (strcmp(name, "X11Options") == 0) return g_variant_new_string(arguments[4]);
  if (strcmp(name, "X11Model") == 0) return g_variant_new_string("pc105");
  return g_variant_new_string("");
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s BUS-ADDRESS LAYOUTS VARIANTS OPTIONS\n", argv[0]);
    return 2;
  }
  arguments = argv;
  GError* error = NULL;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      argv[1], G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
      NULL, NULL, &error);
  if (connection == NULL) {
    fprintf(stderr, "gnome-locale: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, NULL);
  static const GDBusInterfaceVTable vtable = {NULL, property, NULL, {0}};
  if (g_dbus_connection_register_object(connection, "/org/freedesktop/locale1", node->interfaces[0], &vtable,
                                        NULL, NULL, &error) == 0) {
    fprintf(stderr, "gnome-locale: %s\n", error->message);
    return 1;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.locale1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      NULL, &error);
  if (reply == NULL) {
    fprintf(stderr, "gnome-locale: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
