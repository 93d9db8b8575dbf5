/*
 * Carries one request line from a later start of the program to the one already running, over a
 * local socket. handOver is the sending end: it connects, checks the peer's user, writes the line
 * once and waits for the confirmation. accept and read are the receiving end: they check the peer
 * too, take one line, decode it, confirm it and pass it to the handler. encode and decode share
 * the verbs below, so both ends have to change together.
 */
#include "VelmoriaRemote/App/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "VelmoriaRemote/App/AppLog.h"
#include "VelmoriaRemote/App/InstanceClaim.h"

namespace velmoria {

namespace {

// encode puts a newline after the verb or link, and decode expects it already cut off. sizeof
// counts the closing zero of these arrays, hence the "- 1" where their length is needed.
constexpr char showVerb[] = "show";
constexpr char linkVerb[] = "link ";
constexpr char confirmation[] = "ok\n";

// Whether the process at the other end of `socket` runs as this user.
bool peerIsThisUser(const QLocalSocket& socket) {
  struct ucred credentials {};
  socklen_t length = sizeof(credentials);
  // The kernel supplies these credentials, not the peer. When they cannot be read, the peer counts
  // as another user.
  if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                 &length) != 0)
    return false;
  return credentials.uid == geteuid();
}

// Keeps the display from adding a path separator to the socket's file name: ":0.1" becomes "_0.1",
// and "/" becomes "_" as well.
QString safeForName(const QString& text) {
  QString result;
  for (const QChar c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    result += plain ? c : QChar('_');
  }
  return result;
}

}  // namespace

SingleInstance::Request SingleInstance::requestFromArguments(const QStringList& arguments) {
  if (arguments.isEmpty() || arguments.first().isEmpty()) return {};
  return {.link = arguments.first()};
}

QString SingleInstance::socketName(uid_t user, const QString& display) {
  const QString file = QStringLiteral("velmoria-remote-%1-%2").arg(user).arg(safeForName(display));
  // A relative path or a folder that does not exist is passed over for the temporary folder. Both
  // starts must arrive at the same name here, or they never meet.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && QDir(QString::fromLocal8Bit(runtime)).exists())
    return QDir(QString::fromLocal8Bit(runtime)).filePath(file);
  return QDir(QDir::tempPath()).filePath(file);
}

QByteArray SingleInstance::encode(const Request& request) {
  // The link is not escaped: "abc" goes out as "link abc" and a newline, 9 bytes. A newline inside
  // a link would split the request, which handOver checks for before sending.
  if (!request.link) return QByteArray(showVerb) + '\n';
  return QByteArray(linkVerb) + request.link->toUtf8() + '\n';
}

std::optional<SingleInstance::Request> SingleInstance::decode(const QByteArray& line) {
  if (line == showVerb) return Request{};
  // "link " with nothing behind it is 5 bytes, not more than 5, and so is no request.
  if (line.startsWith(linkVerb) && line.size() > qsizetype(sizeof(linkVerb) - 1))
    return Request{.link = QString::fromUtf8(line.mid(sizeof(linkVerb) - 1))};
  return std::nullopt;
}

SingleInstance::Handover SingleInstance::handOver(const QString& name, const Request& request,
                                                  const std::function<bool()>& holderGone) {
  QByteArray message = encode(request);
  // The limit of 16384 bytes includes the newline. Exactly one newline means that the link itself
  // has none.
  if (message.size() > maximumRequest || message.count('\n') != 1) {
    appLog().warning("the request is too long or spans lines; asking only to show the window");
    message = encode(Request{});
  }
  constexpr int slice = 250;
  QElapsedTimer waited;
  waited.start();
  bool saidWaiting = false;
  const auto noteWaiting = [&] {
    if (saidWaiting || waited.elapsed() < 2000) return;
    appLog().info("The running program does not answer yet; waiting for it");
    saidWaiting = true;
  };
  QLocalSocket socket;
  bool sent = false;
  QByteArray reply;
  for (;;) {
    // Once the line is written, later turns only wait for the reply, so one call never sends the
    // request twice.
    if (!sent) {
      // Before the holder listens there is no socket, or one an ended
      // instance left behind: both refuse at once.
      socket.connectToServer(name);
      if (!socket.waitForConnected(slice)) {
        // Brings the socket back to its unconnected state, so that the next turn can connect
        // again.
        socket.abort();
        if (holderGone()) return Handover::holderGone;
        noteWaiting();
        QThread::msleep(100);
        continue;
      }
      if (!peerIsThisUser(socket)) {
        appLog().warning("the running instance's socket belongs to another user; not handing anything to it");
        return Handover::refused;
      }
      // The kernel takes the line even while the instance's main thread is
      // busy; the instance reads it when it gets to it.
      socket.write(message);
      socket.flush();
      sent = true;
    }
    if (socket.waitForReadyRead(slice)) {
      reply += socket.readAll();
      // The reply may come in pieces: with one or two of its three bytes here, go on reading
      // before judging it.
      if (reply.size() < qsizetype(sizeof(confirmation) - 1)) continue;
      return reply.startsWith(confirmation) ? Handover::delivered : Handover::refused;
    }
    // The wait fails both on a timeout and on a closed connection; the state tells them apart. The
    // receiving end closes right after confirming, so the last bytes are read before deciding.
    if (socket.state() != QLocalSocket::ConnectedState) {
      reply += socket.readAll();
      if (reply.startsWith(confirmation)) return Handover::delivered;
      // Closed without a word: the instance dropped the request, or ended.
      return holderGone() ? Handover::holderGone : Handover::refused;
    }
    if (holderGone()) return Handover::holderGone;
    noteWaiting();
  }
}

SingleInstance::SingleInstance(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
  // Restricts the socket to this user, and has to be set before listen creates it.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString& name, const InstanceClaim& /*claim*/) {
  // A leftover socket file would make listen fail because the address is in use.
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

bool SingleInstance::isListening() const {
  return server_->isListening();
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Connected before the user check, so a socket that is turned away is deleted too.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
      appLog().warning("a start of another user was turned away");
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer<QLocalSocket>(socket)] {
      if (socket) read(socket);
    });
    // Bytes that came before readyRead was connected may bring no further signal.
    if (socket->bytesAvailable() > 0) read(socket);
  }
}

void SingleInstance::read(QLocalSocket* socket) {
  // An unfinished line stays buffered until more arrives, unless it already exceeds the limit.
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > maximumRequest) {
      appLog().warning("a request from another start was too long and was dropped");
      socket->abort();
    }
    return;
  }
  // A line over the limit comes back cut, without its newline, and is then dropped as no request.
  QByteArray line = socket->readLine(maximumRequest + 1);
  std::optional<Request> request;
  if (line.endsWith('\n')) {
    line.chop(1);
    request = decode(line);
  }
  if (!request) {
    appLog().warning("another start sent something that is no request");
    socket->abort();
    return;
  }
  // Confirmed before the handler runs, so the other start need not wait for the handler's work.
  // disconnectFromServer lets pending bytes go out before it closes.
  socket->write(confirmation);
  socket->flush();
  socket->disconnectFromServer();
  appLog().info(request->link ? "another start handed over a link"
                              : "another start asked for the main window");
  if (handler_) handler_(*request);
}

}  // namespace velmoria
