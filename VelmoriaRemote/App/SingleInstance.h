#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace velmoria {

class InstanceClaim;

// One running application per user and display. The start that holds the
// claim (InstanceClaim) listens on a local socket named from the user id and
// the display; a later start hands its request to it (a link to open, or
// just "show the main window"), waits until it is taken, and ends. Both ends
// check that the other runs as the same user, so a link, which carries a
// session key, never reaches someone else's program.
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
  static constexpr qsizetype maximumRequest = qsizetype{16} * 1024;

  // The request of a start with these arguments (without the program name):
  // the first one as a link, or none.
  static Request requestFromArguments(const QStringList& arguments);

  // The socket for this user on `display`: in $XDG_RUNTIME_DIR when it is
  // set and absolute, else in the temporary folder.
  static QString socketName(uid_t user, const QString& display);

  // The request as sent, and back; none for a line that is no request.
  static QByteArray encode(const Request& request);
  static std::optional<Request> decode(const QByteArray& line);

  enum class Handover {
    delivered,   // the running instance confirmed the request
    holderGone,  // `holderGone` said so before the request was confirmed
    refused,     // the one at the socket is not ours, or dropped the request
  };

  // Hands `request` to the instance on `name` and waits for its
  // confirmation: through the moments before it listens and while its main
  // thread is busy, for as long as `holderGone` (asked between tries, a few
  // times a second) says false. Says once in the log that it waits when the
  // instance keeps it waiting.
  static Handover handOver(const QString& name, const Request& request,
                           const std::function<bool()>& holderGone);

  explicit SingleInstance(Handler handler, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Listens on `name`. Holding the claim, this process is the only one that
  // may: a socket file found there was left by one that ended, and goes.
  // False when it cannot listen.
  bool listen(const QString& name, const InstanceClaim& claim);
  bool isListening() const;

 private:
  void accept();
  void read(QLocalSocket* socket);

  Handler handler_;
  QLocalServer* server_;
};

}  // namespace velmoria
