#include "VelmoriaUI/Window/ScreenAnchor.h"

#include <QWindow>

namespace velmoria::ui {

std::optional<QRect> ScreenAnchor::screenFrame() const {
  if (!view_) return std::nullopt;
  // A widget taken out of its window becomes a window of its own that was
  // never created; only a widget whose window exists has a place on screen.
  const QWidget* window = view_->window();
  if (!window->windowHandle() || !view_->isVisible()) return std::nullopt;
  return QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size());
}

}  // namespace velmoria::ui
