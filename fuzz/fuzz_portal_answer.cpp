// The portal's answer path end to end: a request of one of the portal operations goes through the
// real HTTP client to a server on 127.0.0.1 that answers with the input's bytes as they are (status
// line, headers, body), then through the status, content-type and size checks, the XML reader and
// the result-code table. Checked: each request ends, its callback runs exactly once, and it says
// either an answer or an error; a login is accepted only with the accepting code.
#include "fuzz/FuzzSupport.h"
#include "platform/core/AppConfig.h"
#include "portal/NetAction.h"
#include "portal/OvClient.h"
#include "portal/UserInfo.h"

#include <QDeadlineTimer>
#include <QEventLoop>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex g_mutex;
QByteArray g_answer; // guarded
// Connections being served; an input ends when they are done, so nothing of it is still running
// (or holding memory) when the next input starts or the leak check looks.
std::atomic<int> g_serving { 0 };
int g_listener = -1;

enum class Read { Data, Quiet, Closed };

// Waits up to waitMs for bytes and appends what came.
Read readSome(int fd, QByteArray *into, int waitMs)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, waitMs) <= 0)
        return Read::Quiet;
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return Read::Closed;
    into->append(buffer, qsizetype(n));
    return Read::Data;
}

// One connection: the whole request is read (so closing does not reset the connection under the
// answer), the answer written, and the sending side shut so the answer ends there. A connection
// the client opens and leaves idle is closed after a second.
void answer(int fd)
{
    QByteArray request;
    qsizetype headerEnd = -1;
    qint64 bodyLength = 0;
    while (headerEnd < 0 || request.size() < headerEnd + 4 + bodyLength) {
        if (readSome(fd, &request, 1000) != Read::Data || request.size() > 4 * 1024 * 1024)
            break;
        if (headerEnd < 0 && (headerEnd = request.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = request.left(headerEnd).toLower();
            const qsizetype at = head.indexOf("\r\ncontent-length:");
            if (at >= 0)
                bodyLength = head.mid(at + 17, head.indexOf('\r', at + 2) - at - 17).trimmed().toLongLong();
        }
    }
    if (headerEnd >= 0) {
        QByteArray bytes;
        {
            std::lock_guard lock(g_mutex);
            bytes = g_answer;
        }
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::shutdown(fd, SHUT_WR);
        // A short linger for the client's close.
        QByteArray rest;
        const QDeadlineTimer linger(100);
        while (!linger.hasExpired() && readSome(fd, &rest, 20) != Read::Closed)
            rest.clear();
    }
    ::close(fd);
}

void serve()
{
    for (;;) {
        const int fd = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ++g_serving; // counted before accept4 is called again, so the input sees it
            std::thread([fd] {
                answer(fd);
                --g_serving;
            }).detach();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startInSandbox(argc, argv);
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    FUZZ_REQUIRE(g_listener >= 0 && ::bind(g_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    FUZZ_REQUIRE(::listen(g_listener, 16) == 0);
    FUZZ_REQUIRE(::getsockname(g_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    std::thread(serve).detach();

    AppConfig &config = AppConfig::instance();
    const int port = ntohs(address.sin_port);
    FUZZ_REQUIRE(config.set(QStringLiteral("portal/host"), QStringLiteral("127.0.0.1"))
        && config.set(QStringLiteral("portal/port"), port)
        && config.set(QStringLiteral("update/host"), QStringLiteral("127.0.0.1"))
        && config.set(QStringLiteral("update/port"), port)
        // Small enough that inputs reach the size bound.
        && config.set(QStringLiteral("net/maxAnswerBytes"), 4096)
        && config.set(QStringLiteral("net/formTimeoutMs"), 500)
        && config.set(QStringLiteral("net/uploadTimeoutMs"), 500));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t operation = data[0];
    const QByteArray answer = FuzzSupport::bytesOf(data + 1, size - 1);
    {
        std::lock_guard lock(g_mutex);
        g_answer = answer;
    }
    // The code table reader on the first line of the answer, as a result code would reach it.
    const OvError error = NetAction::handleError(QString::fromUtf8(answer.left(answer.indexOf('\n'))));
    FUZZ_REQUIRE(!error.domain.isEmpty());

    int calls = 0;
    bool accepted = false;
    const NetAction::Result result = [&](const OvResult &r) {
        ++calls;
        FUZZ_REQUIRE(r.answer || r.error);
        accepted = r.kind == OvResult::Kind::Accepted;
    };
    UserInfo &user = UserInfo::shareUserInfo();
    user.setLoginURL(QStringLiteral("login.do"));
    user.setLogoffURL(QStringLiteral("logoff.do"));
    const QVariantMap fields { { QStringLiteral("username"), QStringLiteral("u") } };
    switch (operation % 5) {
    case 0:
        NetAction::onLineRequest(fields, result);
        break;
    case 1:
        NetAction::login(fields, result);
        break;
    case 2:
        NetAction::logout(fields, result);
        break;
    case 3:
        NetAction::checkDeviceInfo(fields, result);
        break;
    case 4:
        NetAction::updateRequest(fields, result);
        break;
    }
    // Each request ends well within its time-out and the server's linger.
    const QDeadlineTimer deadline(10000);
    while (calls == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    FUZZ_REQUIRE(calls == 1);
    const QDeadlineTimer served(5000);
    while (g_serving > 0 && !served.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    FUZZ_REQUIRE(calls == 1);
    if (operation % 5 == 1 && accepted)
        FUZZ_REQUIRE(answer.contains("200"));
    return 0;
}
