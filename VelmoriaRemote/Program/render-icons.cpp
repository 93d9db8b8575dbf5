// velmoria-render-icons <hicolor folder> <side>...: writes the application's
// icon as <folder>/<side>x<side>/apps/com.velmoria.remote.png for each side,
// for the build to install into the hicolor icon theme.
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "VelmoriaRemote/App/ProgramIcon.h"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velmoria-render-icons <hicolor folder> <side>...\n");
    return 2;
  }
  // Pictures only: no window system needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  const QDir root(QString::fromLocal8Bit(argv[1]));
  for (int i = 2; i < argc; ++i) {
    const int side = std::atoi(argv[i]);
    if (side <= 0) {
      std::fprintf(stderr, "velmoria-render-icons: not a size: %s\n", argv[i]);
      return 2;
    }
    const QString folder = QStringLiteral("%1x%1/apps").arg(side);
    const QString file =
        root.filePath(folder + "/" + QString::fromLatin1(velmoria::ProgramIcon::themeName) + ".png");
    if (!root.mkpath(folder) || !velmoria::ProgramIcon::image(side).save(file, "PNG")) {
      std::fprintf(stderr, "velmoria-render-icons: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
