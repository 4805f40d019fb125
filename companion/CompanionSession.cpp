#include "companion/CompanionSession.h"

#include <QTimer>

#include "companion/global_Datas.h"
#include "link/WifiManager.h"
#include "link/ZemiroClient.h"
#include "platform/core/AppConfig.h"
#include "platform/core/DeviceInfo.h"
#include "platform/core/NetInterfaces.h"
#include "support/Addition.h"
#include "support/global_Functions.h"

CompanionSession::CompanionSession(QObject *parent)
    : QObject(parent)
{
    m_DeviceID = Addition::MD5(global_Functions::uniqueVendor()).toUpper();
    m_WifiInfo = new WifiManager(this);
    const quint16 deviceType = DeviceInfo::isTablet() ? 1 : 2;
    m_zmClient = new ZemiroClient(DeviceInfo::deviceName(), m_DeviceID, deviceType, this);
    m_zmClient->setDelegate(this);

    m_updateOctsTimer = new QTimer(this);
    m_updateOctsTimer->setInterval(kPollIntervalMs);
    connect(m_updateOctsTimer, &QTimer::timeout, this, &CompanionSession::updateOcts);
    readStoredTotal();
}

CompanionSession::~CompanionSession()
{
    // The client outlives this destructor by a moment (a child, deleted after it).
    m_zmClient->setDelegate(nullptr);
}

bool CompanionSession::wifiReachable()
{
    return NetInterfaces::isWifiReachable();
}

void CompanionSession::initZmClientParams()
{
    m_WifiInfo->getWifiInformation();
    const QString overrideHost = AppConfig::instance().companionHost();
    m_zmClient->setHost(overrideHost.isEmpty() ? m_WifiInfo->wifiGateWay() : overrideHost);
    m_zmClient->setPort(quint16(AppConfig::instance().companionPort()));
    m_zmClient->setIp(m_WifiInfo->wifiIP());
}

void CompanionSession::connectDevice()
{
    initZmClientParams();
    m_zmClient->link4Login();
}

void CompanionSession::connectWithToken()
{
    initZmClientParams();
    m_zmClient->link4LoginWithToken();
}

void CompanionSession::disconnectDevice()
{
    // Stopped first, because a tick during the logout would ask for a new link and replace the
    // pending one.
    stopUpdateOcts();
    initZmClientParams();
    m_zmClient->link4Logout();
}

void CompanionSession::setConnected(bool connected)
{
    m_gConnected = connected;
    if (connected)
        startUpdateOcts();
}

// A total that could not be read (the file busy or refused) is read again at the next connect.
void CompanionSession::readStoredTotal()
{
    if (m_totalRead)
        return;
    bool read = false;
    const quint64 stored = global_Datas::sharedData().readTotalOcts(&read);
    m_totalRead = read;
    // After a failed read stored is 0, so the total shows just what is counted and unsaved until a
    // later read succeeds.
    m_traffic.setStoredTotal(stored);
}

void CompanionSession::startUpdateOcts()
{
    readStoredTotal();
    m_traffic.startConnection();
    m_failedPolls = 0;
    // The first poll at once, then every second. An exchange still open from before is not this
    // connection's poll to miss.
    m_updateOctsTimer->start();
    m_zmClient->link4GetOcts();
}

void CompanionSession::stopUpdateOcts()
{
    m_updateOctsTimer->stop();
}

void CompanionSession::updateOcts()
{
    // The poll keeps its one-second cadence: one still awaited now is missed, and the new link
    // request replaces it. Waiting out its time-out instead would leave a gone companion
    // unnoticed for many seconds, with the connect time standing still.
    const quint16 awaited = m_zmClient->tagTimeout();
    if (awaited == ZemiroClient::TimeoutLinkGetOcts || awaited == ZemiroClient::TimeoutGetOcts) {
        missPoll(awaited);
        if (!m_gConnected)
            return;
    }
    m_zmClient->link4GetOcts();
}

void CompanionSession::missPoll(quint16 code)
{
    if (++m_failedPolls < kFailedPollsForLoss) {
        // The connection goes on while polls are missed, and so does its time.
        m_traffic.addMissedPoll();
        emit trafficUpdated();
        return;
    }
    m_failedPolls = 0;
    stopUpdateOcts();
    m_gConnected = false;
    // The companion may only have stopped answering while it still shares: it is asked to end
    // the login all the same.
    initZmClientParams();
    m_zmClient->link4Logout();
    writeTotal();
    emit linkLost(code);
}

bool CompanionSession::writeTotal()
{
    if (const std::optional<quint64> total = global_Datas::sharedData().addTotalOcts(m_traffic.unsavedOcts())) {
        m_traffic.markStored(*total);
        m_totalRead = true;
        m_totalSaved = true;
    } else {
        m_totalSaved = false;
    }
    return m_totalSaved;
}

void CompanionSession::didLinked4Login()
{
    m_zmClient->sendLoginRequest();
}

void CompanionSession::didLinked4LoginWithToken()
{
    m_zmClient->sendLoginWithTokenRequest(m_gToken);
}

void CompanionSession::didLinked4Logout()
{
    m_zmClient->sendLogoutRequest();
}

void CompanionSession::didLinked4GetOcts()
{
    m_zmClient->sendGetOcts();
}

void CompanionSession::didLogin(qint32 result)
{
    emit loginFinished(result);
}

void CompanionSession::didLogout()
{
    stopUpdateOcts();
    writeTotal();
    m_gConnected = false;
    emit loggedOut();
}

void CompanionSession::didOctsUpdate(qint64 upOcts, qint64 downOcts)
{
    m_failedPolls = 0;
    m_traffic.addAnswer(upOcts, downOcts);
    emit trafficUpdated();
}

void CompanionSession::didTimeout(quint16 code)
{
    if (code == ZemiroClient::TimeoutLinkGetOcts || code == ZemiroClient::TimeoutGetOcts) {
        // A time-out shorter than the cadence ends the poll before the next tick can; it is missed
        // the same way. Only polls of a running connection count, not a late one after a disconnect.
        if (m_gConnected && m_updateOctsTimer->isActive())
            missPoll(code);
        return;
    }
    if (code == ZemiroClient::TimeoutLinkLogout)
        m_gConnected = false;
    emit timedOut(code);
}
