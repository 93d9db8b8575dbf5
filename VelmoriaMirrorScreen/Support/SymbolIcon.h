#pragma once

#include <QIcon>
#include <QString>

namespace velmoria::screen {

// A kit symbol as a menu or toolbar icon in the application's text colour.
QIcon symbolIcon(const QString& name, int size = 16);

}  // namespace velmoria::screen
