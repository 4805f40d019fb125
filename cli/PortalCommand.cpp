#include "cli/PortalCommand.h"

#include "platform/core/PromptPresenter.h"
#include "platform/core/UserDefaults.h"
#include "portal/OvBasicAction.h"
#include "portal/UserInfo.h"

namespace {

// The app keeps the session values in memory. The session identifier lets anyone end the session:
// the values are kept enciphered, as the account and password are.
const char kSessionGroup[] = "cliPortalSession/";

struct SessionValue {
    const char *key;
    std::optional<QString> (UserInfo::*get)() const;
    void (UserInfo::*set)(std::optional<QString>);
};
const SessionValue kSessionValues[] = {
    { "uuid", &UserInfo::uuid, &UserInfo::setUuid },
    { "loginURL", &UserInfo::loginURL, &UserInfo::setLoginURL },
    { "userIp", &UserInfo::userIp, &UserInfo::setUserIp },
    { "acName", &UserInfo::acName, &UserInfo::setAcName },
    { "logoffURL", &UserInfo::logoffURL, &UserInfo::setLogoffURL },
};

QString sessionStoreKey(const SessionValue &v)
{
    return QString::fromLatin1(kSessionGroup) + QString::fromLatin1(v.key);
}

// A failed exchange by its cause, as the request layer told it apart: the request's time-out, no
// way to the peer, or an answer that could not be used.
CliExit::Code codeForFailure(const OvError &error)
{
    switch (error.kind) {
    case OvError::Kind::TimedOut:
        return CliExit::TimedOut;
    case OvError::Kind::NoNetwork:
        return CliExit::NoNetwork;
    case OvError::Kind::Portal:
    case OvError::Kind::Unusable:
        break;
    }
    return CliExit::Failed;
}

} // namespace

PortalCommand::~PortalCommand() = default;

void PortalCommand::saveSessionValues()
{
    UserInfo &user = UserInfo::shareUserInfo();
    UserDefaults *store = user.userDefaults();
    if (!store)
        return;
    for (const SessionValue &v : kSessionValues) {
        const QString storeKey = sessionStoreKey(v);
        if (const std::optional<QString> value = (user.*v.get)())
            store->setValue(storeKey, UserInfo::encipherStored(*value));
        else
            store->remove(storeKey);
    }
    store->synchronize();
}

void PortalCommand::restoreSessionValues()
{
    UserInfo &user = UserInfo::shareUserInfo();
    UserDefaults *store = user.userDefaults();
    if (!store)
        return;
    for (const SessionValue &v : kSessionValues) {
        const QString storeKey = sessionStoreKey(v);
        if (!store->contains(storeKey))
            continue;
        // A value that does not decipher (another store password, damage) is no session.
        if (const std::optional<QString> value = UserInfo::decipherStored(store->stringValue(storeKey)))
            (user.*v.set)(*value);
    }
}

void PortalCommand::forgetSessionValues()
{
    UserDefaults *store = UserInfo::shareUserInfo().userDefaults();
    if (!store)
        return;
    for (const SessionValue &v : kSessionValues)
        store->remove(sessionStoreKey(v));
    store->synchronize();
}

void PortalCommand::finishFailure(const OvResult &o)
{
    // Nothing was sent: told as the screens tell it, before the result.
    if (o.notReachable) {
        if (PromptPresenter *presenter = PromptPresenter::current())
            presenter->showSoftTip(QString::fromUtf8(OvBasicAction::kNoNetworkTip));
    }
    using Kind = OvResult::Kind;
    const QString message = o.error ? o.error->domain : QString();
    switch (o.kind) {
    case Kind::Accepted:
        finish(CliExit::Success, message);
        return;
    case Kind::Refused:
        finish(CliExit::Refused, message, { { QStringLiteral("code"), o.error ? o.error->code : 0 } });
        return;
    case Kind::NoAddress:
        finish(CliExit::NoNetwork, message);
        return;
    case Kind::Failed:
        break;
    }
    const OvError cause = o.transportError.value_or(o.error.value_or(OvError {}));
    QJsonObject fields { { QStringLiteral("code"), cause.code } };
    if (o.transportError && o.error && o.transportError->domain != o.error->domain)
        fields.insert(QStringLiteral("detail"), o.transportError->domain);
    finish(codeForFailure(cause), message, fields);
}
