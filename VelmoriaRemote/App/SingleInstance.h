#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace velmoria {

// One running application per user and display. The first start listens on
// a local socket named from the user id and the display; a later start hands
// its request to it (a link to open, or just "show the main window") and
// ends. Both ends check that the other runs as the same user, so a link,
// which carries a session key, never reaches someone else's program.
//
// Requests are one short line; longer ones are dropped. Main thread only.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  struct Request {
    // None: show the main window.
    std::optional<QString> link;
    bool operator==(const Request&) const = default;
  };
  using Handler = std::function<void(const Request&)>;

  // The longest request line taken, in bytes.
  static constexpr qsizetype maximumRequest = 16 * 1024;

  // The request of a start with these arguments (without the program name):
  // the first one as a link, or none.
  static Request requestFromArguments(const QStringList& arguments);

  // The socket for this user on `display`: in $XDG_RUNTIME_DIR when it is
  // set and absolute, else in the temporary folder.
  static QString socketName(uid_t user, const QString& display);

  // The request as sent, and back; none for a line that is no request.
  static QByteArray encode(const Request& request);
  static std::optional<Request> decode(const QByteArray& line);

  // Hands `request` to the instance listening on `name`; true once it has
  // confirmed it. False when none listens there (or it is not ours).
  static bool forward(const QString& name, const Request& request,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

  explicit SingleInstance(Handler handler, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Listens on `name`, taking over a socket nobody answers on any more.
  // False when it cannot.
  bool listen(const QString& name);
  bool isListening() const;

 private:
  void accept();
  void read(QLocalSocket* socket);

  Handler handler_;
  QLocalServer* server_;
};

}  // namespace velmoria
