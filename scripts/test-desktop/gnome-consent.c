// Answers the GNOME portal's sharing dialogs of the GNOME test desktop the
// way its user would, with the keyboard:
//
//   gnome-consent PORTAL-LOG FOLDER
//
// PORTAL-LOG is what xdg-desktop-portal-gnome writes with
// WAYLAND_DEBUG=client: a dialog shows as a toplevel given its title, and
// it is ready for keys once its keyboard focus arrives. FOLDER/answer says
// how the next dialogs are answered:
//   control  share, with "Allow remote interaction" switched on;
//   view     share, with the switch left off;
//   decline  cancel the dialog.
// Each dialog answered adds its title to FOLDER/asked.
//
// The keys are typed through a remote desktop session of mutter's own
// (org.gnome.Mutter.RemoteDesktop on DBUS_SESSION_BUS_ADDRESS), one per
// dialog: mutter makes a session's virtual keyboard on its first key, which
// a client never sees (it binds the new keyboard only once told of it), so
// that first key is one without a symbol; the session ends with the dialog,
// and its keyboard with it, leaving the seat as it was.
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

#define KEY_TAB 0xff09
#define KEY_SPACE 0x20
#define KEY_ESCAPE 0xff1b
#define NO_SYMBOL 0xffffff

static GDBusConnection* bus;
static const char* logPath;
static const char* folder;
static long logOffset;

// The log's lines appended since the last read, one at a time.
static char* nextLine(void) {
  static char* pending;
  static size_t pendingLength;
  for (;;) {
    char* end = pending != NULL ? memchr(pending, '\n', pendingLength) : NULL;
    if (end != NULL) {
      const size_t length = (size_t)(end - pending);
      char* line = g_strndup(pending, length);
      memmove(pending, end + 1, pendingLength - length - 1);
      pendingLength -= length + 1;
      return line;
    }
    FILE* log = fopen(logPath, "r");
    if (log == NULL) return NULL;
    char buffer[65536];
    size_t read = 0;
    if (fseek(log, logOffset, SEEK_SET) == 0) read = fread(buffer, 1, sizeof(buffer), log);
    fclose(log);
    if (read == 0) return NULL;
    logOffset += (long)read;
    pending = g_realloc(pending, pendingLength + read);
    memcpy(pending + pendingLength, buffer, read);
    pendingLength += read;
  }
}

// Waits up to `seconds` for a line containing both parts; the title found
// goes into `title` when asked for.
static gboolean waitForLine(const char* first, const char* second, double seconds, char** title) {
  const gint64 deadline = g_get_monotonic_time() + (gint64)(seconds * G_USEC_PER_SEC);
  while (seconds < 0 || g_get_monotonic_time() < deadline) {
    char* line;
    while ((line = nextLine()) != NULL) {
      const char* at = strstr(line, first);
      if (at != NULL && strstr(at, second) != NULL) {
        if (title != NULL) {
          const char* open = strchr(at, '"');
          const char* close = open != NULL ? strrchr(open + 1, '"') : NULL;
          *title = close != NULL ? g_strndup(open + 1, (gsize)(close - open - 1)) : g_strdup("");
        }
        g_free(line);
        return TRUE;
      }
      g_free(line);
    }
    g_usleep(20000);
  }
  return FALSE;
}

// Waits until the log has been still for `quiet` seconds (at most `seconds`).
static void waitForQuiet(double quiet, double seconds) {
  const gint64 deadline = g_get_monotonic_time() + (gint64)(seconds * G_USEC_PER_SEC);
  gint64 lastLine = g_get_monotonic_time();
  while (g_get_monotonic_time() < deadline && g_get_monotonic_time() - lastLine < quiet * G_USEC_PER_SEC) {
    char* line;
    while ((line = nextLine()) != NULL) {
      lastLine = g_get_monotonic_time();
      g_free(line);
    }
    g_usleep(20000);
  }
}

static char* readAnswer(void) {
  char* path = g_build_filename(folder, "answer", NULL);
  char* answer = NULL;
  if (!g_file_get_contents(path, &answer, NULL, NULL)) answer = g_strdup("control");
  g_free(path);
  return g_strstrip(answer);
}

static void noteAsked(const char* title, const char* answer) {
  char* path = g_build_filename(folder, "asked", NULL);
  FILE* asked = fopen(path, "a");
  if (asked != NULL) {
    fprintf(asked, "%s: %s\n", title, answer);
    fclose(asked);
  }
  g_free(path);
}

static GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters,
                      const GVariantType* reply) {
  GError* error = NULL;
  GVariant* result = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", path, interface, method,
                                                 parameters, reply, G_DBUS_CALL_FLAGS_NONE, 5000, NULL, &error);
  if (result == NULL) {
    fprintf(stderr, "gnome-consent: %s: %s\n", method, error->message);
    g_error_free(error);
  }
  return result;
}

static void typeKey(const char* session, guint keysym) {
  for (int pressed = 1; pressed >= 0; --pressed) {
    GVariant* done = call(session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                          g_variant_new("(ub)", keysym, pressed), NULL);
    if (done != NULL) g_variant_unref(done);
  }
}

// Forgets the lines written so far.
static void skipLines(void) {
  char* line;
  while ((line = nextLine()) != NULL) g_free(line);
}

// Types the keys one by one, each once the dialog has drawn what the one
// before changed.
static void typeKeys(const char* session, const guint* keys, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    skipLines();
    typeKey(session, keys[i]);
    if (i + 1 < count) waitForLine("wl_surface@", ".commit()", 1, NULL);
  }
}

static void answerDialog(const char* title) {
  char* answer = readAnswer();
  const gboolean remoteDesktop = strstr(title, "emote") != NULL;
  GVariant* created = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                           "CreateSession", NULL, G_VARIANT_TYPE("(o)"));
  const char* session = NULL;
  if (created != NULL) g_variant_get(created, "(&o)", &session);
  GVariant* started =
      session != NULL ? call(session, "org.gnome.Mutter.RemoteDesktop.Session", "Start", NULL, NULL) : NULL;
  if (started != NULL) {
    g_variant_unref(started);
    typeKey(session, NO_SYMBOL);
    if (!waitForLine("wl_keyboard@", ".enter(", 10, NULL)) {
      fprintf(stderr, "gnome-consent: the dialog \"%s\" never took the keyboard\n", title);
    } else {
      // Settled as the active window first: GTK picks the focus of a new
      // window once it is shown, and a Tab before that starts elsewhere.
      waitForQuiet(0.3, 5);
      if (strcmp(answer, "decline") == 0) {
        const guint keys[] = {KEY_ESCAPE};
        typeKeys(session, keys, G_N_ELEMENTS(keys));
      } else if (!remoteDesktop) {
        // Screen Share: the monitor is chosen; then the Share button.
        const guint keys[] = {KEY_TAB, KEY_TAB, KEY_SPACE};
        typeKeys(session, keys, G_N_ELEMENTS(keys));
      } else if (strcmp(answer, "view") == 0) {
        const guint keys[] = {KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_SPACE};
        typeKeys(session, keys, G_N_ELEMENTS(keys));
      } else {
        // The first stop is the "Allow remote interaction" switch.
        const guint keys[] = {KEY_TAB, KEY_SPACE, KEY_TAB, KEY_TAB, KEY_TAB, KEY_SPACE};
        typeKeys(session, keys, G_N_ELEMENTS(keys));
      }
    }
    GVariant* stopped = call(session, "org.gnome.Mutter.RemoteDesktop.Session", "Stop", NULL, NULL);
    if (stopped != NULL) g_variant_unref(stopped);
  }
  if (created != NULL) g_variant_unref(created);
  noteAsked(title, answer);
  g_free(answer);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PORTAL-LOG FOLDER\n", argv[0]);
    return 2;
  }
  logPath = argv[1];
  folder = argv[2];
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "gnome-consent: %s\n", error->message);
    return 1;
  }
  for (;;) {
    char* title = NULL;
    if (waitForLine("xdg_toplevel@", ".set_title(", -1, &title)) answerDialog(title);
    g_free(title);
  }
}
