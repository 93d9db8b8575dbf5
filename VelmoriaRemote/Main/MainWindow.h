#pragma once

#include <QWidget>

#include <memory>

class QMenuBar;

namespace velmoria {

class HostModel;
class HostView;
class OtherMacs;
class WindowActions;

// The application's main window ("main"): the host view in a window titled
// with the application's name, under a menu bar for the application's
// commands, its size following the form inside (460 to 720 wide, as tall as
// the content and the menu bar together allow). Made afresh each time the window
// opens, so a reopened window starts from its first state. Main thread only.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* title = "Velmoria Remote";

  // `general` (may be null) is placed as the window's third block.
  MainWindow(std::shared_ptr<HostModel> model, std::shared_ptr<OtherMacs> others, WindowActions& windows,
             QWidget* general, QWidget* parent = nullptr);
  ~MainWindow() override;

  HostView* hostView() const { return view_; }
  // Empty at first; the application puts its menus in.
  QMenuBar* menuBar() const { return menuBar_; }

 private:
  HostView* view_;
  QMenuBar* menuBar_;
};

}  // namespace velmoria
