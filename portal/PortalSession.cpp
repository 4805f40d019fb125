#include "portal/PortalSession.h"

#include "platform/core/AppConfig.h"
#include "portal/NetAction.h"
#include "portal/UserInfo.h"
#include "support/SystemUtilities.h"
#include "support/Wrapper.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const char *const kAccountPrefixes[] = { "177", "133", "153", "189", "180", "181" };

// The online query names the device by its Wi-Fi address; without one there is nothing to ask,
// and done hears so at once.
std::optional<QVariantMap> onlineQuery(const OvDone &done)
{
    const std::optional<QString> address = SystemUtilities::getIPAddressForWifi();
    if (!address) {
        OvResult o;
        o.kind = OvResult::Kind::NoAddress;
        o.error = OvError { QString::fromUtf8(PortalSession::kNoAddress), 0 };
        if (done)
            done(o);
        return std::nullopt;
    }
    return QVariantMap { { QStringLiteral("wlanuserip"), *address },
        { QStringLiteral("acname"), QString::fromLatin1(PortalSession::kAccessName) } };
}

} // namespace

bool PortalSession::credentialsAcceptable(const QString &account, const QString &password)
{
    const bool prefixed = std::any_of(std::begin(kAccountPrefixes), std::end(kAccountPrefixes),
        [&](const char *prefix) { return Wrapper::startsWith(account, QString::fromLatin1(prefix)); });
    if (!prefixed || account.isEmpty() || password.isEmpty())
        return false;
    // Blank as the check counts it: spaces and the tab, but no line breaks.
    const bool blank = std::all_of(password.cbegin(), password.cend(),
        [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; });
    // Separator_Space also covers the no-break space and U+3000, so a password made only of these
    // is refused, while "a b" passes.
    return !blank;
}

// Asked once, when the loss is found; later tries of the same series do not ask again.
bool PortalSession::reloginPossible()
{
    const UserInfo &user = UserInfo::shareUserInfo();
    return user.autoRelogin() && user.storePsw() && credentialsAcceptable(user.account(), user.password());
}

void PortalSession::login(const QString &account, const QString &password, OvDone done)
{
    const std::optional<QVariantMap> query = onlineQuery(done);
    if (!query)
        return;
    // Only an accepted login starts the session clock: the query's answer is no session yet, and a
    // refused or failed login leaves the clock as it was.
    const QVariantMap fields { { QStringLiteral("username"), account },
        { QStringLiteral("password"), NetAction::loginPasswordField(password) } };
    NetAction::onLineRequest(
        *query,
        [fields, done = std::move(done)](const OvResult &) {
            NetAction::login(fields, [done](const OvResult &r) {
                if (r.kind == OvResult::Kind::Accepted)
                    UserInfo::shareUserInfo().setStartTime(
                        static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
                if (done)
                    done(r);
            });
        },
        NetAction::StartTime::Keep);
}

void PortalSession::logout(OvDone done)
{
    NetAction::logout({}, std::move(done));
}

void PortalSession::status(OvDone done)
{
    const std::optional<QVariantMap> query = onlineQuery(done);
    if (!query)
        return;
    NetAction::onLineRequest(*query, std::move(done), NetAction::StartTime::Keep);
}

PortalSession::PortalSession(QObject *parent)
    : QObject(parent)
    , m_probeTimer(new QTimer(this))
    , m_reloginTimer(new QTimer(this))
{
    connect(m_probeTimer, &QTimer::timeout, this, &PortalSession::probe);
    m_reloginTimer->setSingleShot(true);
    connect(m_reloginTimer, &QTimer::timeout, this, &PortalSession::relogin);
}

PortalSession::~PortalSession() = default;

int PortalSession::reloginDelayMs(int attempt)
{
    // Answered before the shift, which would overflow for large attempts: attempt 5 gives 1000 <<
    // 5 = 32000 ms, attempt 6 would give 64000 and is held to 60000. A negative attempt counts as
    // 0, since a negative shift is undefined.
    if (attempt >= 6)
        return kMaxReloginDelayMs;
    return std::min(kMaxReloginDelayMs, 1000 << std::max(attempt, 0));
}

void PortalSession::startWatch()
{
    ++m_generation;
    m_failedProbes = 0;
    m_reloginTries = 0;
    m_reloginPending = false;
    m_lost = false;
    m_checking = false;
    m_reloginTimer->stop();
    m_probeTimer->start(AppConfig::instance().checkIntervalMs());
}

void PortalSession::stopWatch()
{
    ++m_generation;
    m_probeTimer->stop();
    m_reloginTimer->stop();
    m_reloginTries = 0;
    m_reloginPending = false;
    m_checking = false;
}

bool PortalSession::isWatching() const
{
    // The probe timer rests during a re-login series, so the series itself has to count as
    // watching.
    return m_probeTimer->isActive() || isRelogging();
}

void PortalSession::probe()
{
    // A check still on its way is waited for: it counts once, whenever it ends.
    if (m_checking)
        return;
    m_checking = true;
    const quint64 generation = m_generation;
    QPointer<PortalSession> self(this);
    NetAction::checkConnection([self, generation](bool answered) {
        if (!self || self->m_generation != generation)
            return;
        self->m_checking = false;
        self->probed(answered);
    });
}

void PortalSession::probed(bool reachable)
{
    if (reachable) {
        m_failedProbes = 0;
        if (m_lost && !isRelogging()) {
            m_lost = false;
            emit connectionRestored();
        }
        return;
    }
    if (++m_failedProbes < kProbeFailuresForLoss || m_lost)
        return;
    m_lost = true;
    emit connectionLost();
    if (reloginPossible()) {
        // The re-login tries take over until they end; without them, checks go on and the first
        // that is answered says the connection is back.
        m_probeTimer->stop();
        m_reloginTries = 0;
        scheduleRelogin();
    }
}

void PortalSession::resumeChecks()
{
    m_failedProbes = 0;
    m_probeTimer->start();
}

void PortalSession::scheduleRelogin()
{
    m_reloginPending = true;
    const qint64 delay = qint64(reloginDelayMs(m_reloginTries)) * AppConfig::instance().backoffUnitMs() / 1000;
    m_reloginTimer->start(int(std::max<qint64>(delay, 0)));
}

void PortalSession::relogin()
{
    m_reloginPending = false;
    ++m_reloginTries;
    emit reloginStarted(m_reloginTries);
    const quint64 generation = m_generation;
    QPointer<PortalSession> self(this);
    const UserInfo &user = UserInfo::shareUserInfo();
    login(user.account(), user.password(), [self, generation](const OvResult &o) {
        if (!self || self->m_generation != generation)
            return;
        if (o.notReachable)
            emit self->reloginNotReachable();
        switch (o.kind) {
        case OvResult::Kind::Accepted:
            self->m_reloginTries = 0;
            self->m_failedProbes = 0;
            self->m_lost = false;
            self->m_probeTimer->start();
            emit self->reloggedIn();
            return;
        case OvResult::Kind::Refused:
            self->m_reloginTries = 0;
            self->resumeChecks();
            emit self->reloginRefused(o.error.value_or(OvError {}));
            return;
        case OvResult::Kind::NoAddress:
        case OvResult::Kind::Failed:
            if (self->m_reloginTries >= kMaxReloginTries) {
                self->m_reloginTries = 0;
                self->resumeChecks();
                emit self->reloginGaveUp();
                return;
            }
            self->scheduleRelogin();
            return;
        }
    });
}
