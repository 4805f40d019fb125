#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class UdpSocket;
class ZemiroClientDelegate;

// The device's end of the companion link. Every request is a two-step exchange: a link request
// fetches the companion's random factor P, then the delegate sends the actual request carrying it.
// At most one exchange is in flight; a new link request replaces the previous one.
class ZemiroClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZemiroClient)

public:
    // Purpose of a pending link, kept in the socket's tag.
    enum LinkTag : long { TagNone = 0, TagLogin = 1001, TagLogout = 1002, TagGetOcts = 1003, TagLoginWithToken = 1004 };
    // Codes passed to didTimeout.
    enum TimeoutCode : quint16 {
        TimeoutNone = 0,
        TimeoutLinkLogin = 1,
        TimeoutLogin = 2,
        TimeoutLinkGetOcts = 3,
        TimeoutGetOcts = 4,
        TimeoutLinkLogout = 5
    };

    // A uniformly random 32-bit number per call.
    using RandomSource = std::function<quint32()>;

    // Draws its random factors from the cryptographic random source.
    ZemiroClient(const QString &clientName, const QString &clientID, quint16 clientType, QObject *parent = nullptr);
    ZemiroClient(const QString &clientName, const QString &clientID, quint16 clientType, RandomSource random,
        QObject *parent = nullptr);
    ~ZemiroClient() override;

    QString host() const { return m_host; }
    void setHost(const QString &host);
    QString ip() const { return m_ip; }
    void setIp(const QString &ip);
    quint16 port() const { return m_port; }
    void setPort(quint16 port);
    bool connected() const { return m_connected; }

    ZemiroClientDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZemiroClientDelegate *delegate) { m_delegate = delegate; }

    QString clientName() const { return m_clientName; }
    QString clientID() const { return m_clientID; }
    quint16 clientType() const { return m_clientType; }

    void link4Login();
    void link4LoginWithToken();
    void link4Logout();
    void link4GetOcts();

    void sendLoginRequest();
    void sendLoginWithTokenRequest(const QString &token);
    void sendLogoutRequest();
    void sendGetOcts();

    // Tests only; the product keeps 5.0 s.
    void setTimeoutInterval(double seconds);

    quint16 randomClient() const { return m_randomClient; }
    quint16 randomServer() const { return m_randomServer; }
    quint16 tagTimeout() const { return m_tagTimeout; }
    quint16 localPort() const;
    long socketTag() const;

    // The socket's datagram-received path, callable without a socket (tests, fuzzing).
    void handleDatagram(const QByteArray &data, const QString &fromAddress, quint16 fromPort);

    // Drawn from the cryptographic random source; never 0.
    static quint16 getRandomFactor();
    // The factor for a given 32-bit draw x: r = x mod 65535 + 1, bytes exchanged.
    static quint16 randomFactorFrom(quint32 x);

private:
    void setupSocket();
    bool isFromCompanion(const QString &fromAddress, quint16 fromPort) const;
    quint16 drawRandomFactor();
    void startLink(long purpose, quint16 timeoutCode);
    void sendRequest(quint16 type, const QString &plain);
    // The device's fields as a login or logout names them.
    QString deviceQuery() const;
    void startTimeoutCheck(quint16 code);
    void stopTimeoutCheck();
    void fireTimeout();

    RandomSource m_random;
    QString m_clientName;
    QString m_clientID;
    quint16 m_clientType = 0;
    UdpSocket *udpSocket = nullptr;
    QTimer *checkTimeoutTimer = nullptr;

    const qint32 magic;
    const quint16 version;
    const quint16 reqLink;
    const quint16 ackLink;
    const quint16 reqLogin;
    const quint16 reqLogout;
    const quint16 ackAuth;
    const quint16 ackOcts;
    const quint16 reqOcts;

    quint16 m_randomClient = 0;
    quint16 m_randomServer = 0;
    quint16 m_tagTimeout = 0;
    bool m_connected = false;
    quint16 m_port = 0;
    QString m_host;
    QString m_ip;
    ZemiroClientDelegate *m_delegate = nullptr;
    int m_timeoutMs = 5000;
};
