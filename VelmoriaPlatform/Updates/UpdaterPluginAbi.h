/* The interface between the application and a software-update plug-in: a
 * shared library that the application loads at run time (dlopen) and that
 * keeps it up to date. Plain C, so that a plug-in can be built with any
 * compiler. The library exports VELMORIA_UPDATER_ENTRY, a function of type
 * VelmoriaUpdaterEntry. */
#ifndef VELMORIA_UPDATER_PLUGIN_ABI_H
#define VELMORIA_UPDATER_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELMORIA_UPDATER_ABI_VERSION 1u
#define VELMORIA_UPDATER_ENTRY "velmoria_updater_plugin"

typedef void (*VelmoriaUpdaterWork)(void* context);

/* What the application offers the plug-in. Every function takes `context`
 * as its first argument. All but `post` are called on the application's main
 * thread only. */
typedef struct VelmoriaUpdaterHost {
  uint32_t abiVersion;
  void* context;
  /* Asks, before relaunching to finish an update, whether the relaunch must
   * wait. 0: it need not; the plug-in goes ahead at once. 1: it must; the
   * application calls resume(resumeContext) once, on the main thread, when it
   * may go ahead, or never (a later question took its place, or the
   * application ended first). resumeContext stays the plug-in's, valid until
   * its updater is destroyed. */
  int (*postponeRelaunch)(void* context, VelmoriaUpdaterWork resume, void* resumeContext);
  /* Starts the application anew once this process has ended, then quits. */
  void (*relaunch)(void* context);
  /* Callable from any thread: runs work(workContext) on the main thread
   * later, unless the updater has been destroyed by then. */
  void (*post)(void* context, VelmoriaUpdaterWork work, void* workContext);
} VelmoriaUpdaterHost;

typedef struct VelmoriaUpdater VelmoriaUpdater;

/* The plug-in's functions, all called on the main thread. */
typedef struct VelmoriaUpdaterPlugin {
  uint32_t abiVersion;
  /* Makes the updater; starts nothing yet. `host` stays valid until
   * destroy. Null on failure. */
  VelmoriaUpdater* (*create)(const VelmoriaUpdaterHost* host);
  /* From now on the updater follows its own schedule. */
  void (*start)(VelmoriaUpdater* updater);
  /* The user asked to check for updates now. */
  void (*checkForUpdates)(VelmoriaUpdater* updater);
  /* Stops everything the updater runs (its threads joined) and frees it;
   * it calls the host no more. */
  void (*destroy)(VelmoriaUpdater* updater);
} VelmoriaUpdaterPlugin;

typedef const VelmoriaUpdaterPlugin* (*VelmoriaUpdaterEntry)(void);

#ifdef __cplusplus
}
#endif

#endif
