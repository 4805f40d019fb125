#include "cli/CompanionLogout.h"

#include "companion/CompanionSession.h"

namespace {

const char kLogoutUnanswered[] = "对不起，断开连接超时";

} // namespace

CompanionLogout::CompanionLogout(QObject *parent)
    : CompanionCommand(QStringLiteral("companion logout"), QStringLiteral("companion logout"),
        QStringLiteral("log out of the companion"),
        QStringLiteral("Usage: kelvara-cli companion logout\n\nLogs the device out of the companion.\n"), parent)
{ }

CompanionLogout::~CompanionLogout() = default;

void CompanionLogout::execute()
{
    CompanionSession *s = startCompanion(false);
    if (!s)
        return;
    connect(
        s, &CompanionSession::loggedOut, this, [this] { finish(CliExit::Success, QString::fromUtf8(kDisconnected)); });
    connect(s, &CompanionSession::timedOut, this, [this](quint16 code) {
        finish(CliExit::TimedOut, QString::fromUtf8(kLogoutUnanswered), { { QStringLiteral("code"), int(code) } });
    });
    s->disconnectDevice();
}
