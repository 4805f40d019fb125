#include "cli/PortalLogout.h"

#include "portal/UserInfo.h"

namespace {

const char kLoggedOut[] = "已退出登录";
const char kNotLoggedIn[] = "未登录，无需退出";

} // namespace

PortalLogout::PortalLogout(QObject *parent)
    : PortalCommand(QStringLiteral("portal logout"), QStringLiteral("portal logout"),
        QStringLiteral("log out of the portal"),
        QStringLiteral("Usage: kelvara-cli portal logout\n\nEnds the portal session of the last login.\n"), parent)
{ }

PortalLogout::~PortalLogout() = default;

void PortalLogout::execute()
{
    restoreSessionValues();
    // Without the logoff address of a login there is no session to end; the portal's base
    // address would take the request for a login.
    if (!UserInfo::shareUserInfo().logoffURL()) {
        finish(CliExit::Failed, QString::fromUtf8(kNotLoggedIn));
        return;
    }
    PortalSession::logout([this](const OvResult &o) {
        if (o.kind == OvResult::Kind::Accepted) {
            forgetSessionValues();
            finish(CliExit::Success, QString::fromUtf8(kLoggedOut), { { QStringLiteral("code"), 150 } });
            return;
        }
        if (o.answer)
            saveSessionValues(); // the answer's new session identifier
        if (o.kind != OvResult::Kind::Failed) {
            finishFailure(o);
            return;
        }
        // Said as failed and still logged in; the cause goes along as the detail.
        OvResult failed = o;
        failed.error = OvError { QString::fromUtf8(PortalSession::kLogoutFailed), o.error ? o.error->code : 0,
            o.error ? o.error->kind : OvError::Kind::Unusable };
        finishFailure(failed);
    });
}
