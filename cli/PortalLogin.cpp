#include "cli/PortalLogin.h"

#include "portal/UserInfo.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

const char kPasswordPrompt[] = "密码：";

const QString kAccount = QStringLiteral("account");
const QString kPasswordStdin = QStringLiteral("password-stdin");

// A line from the terminal without echo; none when there is no terminal.
std::optional<QString> promptWithoutEcho(const QString &prompt)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios saved {};
    if (tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray p = prompt.toUtf8();
    (void)!::write(fd, p.constData(), size_t(p.size()));
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.append(c);
    tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

PortalLogin::PortalLogin(QObject *parent)
    : PortalCommand(QStringLiteral("portal login"), QStringLiteral("portal login [--account N]"),
        QStringLiteral("log in to the carrier's portal"),
        QStringLiteral("Usage: kelvara-cli portal login [--account N] [--password-stdin]\n\n"
                       "Logs in to the carrier's portal with the account (default: the remembered one).\n"
                       "The password is the remembered one when the app keeps it, else read from the\n"
                       "terminal without echo, or with --password-stdin the first line of standard input.\n"
                       "It is never taken from the command line.\n"),
        parent)
{
    addOption(QCommandLineOption(kAccount, QString(), QStringLiteral("N")));
    addOption(QCommandLineOption(kPasswordStdin));
}

PortalLogin::~PortalLogin() = default;

std::optional<QString> PortalLogin::readPassword(const QString &account, QString *error)
{
    if (parser().isSet(kPasswordStdin)) {
        std::optional<QString> line = readStdinLine();
        if (!line)
            *error = QStringLiteral("portal login: --password-stdin found nothing on standard input");
        return line;
    }
    const UserInfo &user = UserInfo::shareUserInfo();
    if (user.storePsw() && account == user.account()) {
        const QString stored = user.password();
        if (!stored.isEmpty())
            return stored;
    }
    if (std::optional<QString> typed
        = ::isatty(STDIN_FILENO) ? promptWithoutEcho(QString::fromUtf8(kPasswordPrompt)) : std::nullopt)
        return typed;
    *error = QStringLiteral("portal login: no password: none is remembered and there is no terminal to ask "
                            "(use --password-stdin)");
    return std::nullopt;
}

void PortalLogin::execute()
{
    UserInfo &user = UserInfo::shareUserInfo();
    const QString account = parser().isSet(kAccount) ? parser().value(kAccount) : user.account();
    if (account.isEmpty()) {
        finishUsage(QStringLiteral("portal login: no account: give --account N (none is remembered)"));
        return;
    }
    QString error;
    const std::optional<QString> password = readPassword(account, &error);
    if (!password) {
        finishUsage(error);
        return;
    }
    if (!PortalSession::credentialsAcceptable(account, *password)) {
        finish(CliExit::Usage, QString::fromUtf8(PortalSession::kBadCredentials));
        return;
    }
    // As on the login screen: account and password are kept; the remember choice stays the user's.
    user.setAccount(account);
    user.setPassword(*password);
    PortalSession::login(account, *password, [this](const OvResult &o) {
        if (o.kind == OvResult::Kind::Accepted) {
            saveSessionValues();
            finish(CliExit::Success, QString::fromUtf8(PortalSession::kLoggedIn), { { QStringLiteral("code"), 200 } });
            return;
        }
        finishFailure(o);
    });
}
