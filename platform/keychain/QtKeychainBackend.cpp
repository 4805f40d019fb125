/*
 * Turns each read, write or delete into one QtKeychain job and waits for it, so callers get a
 * plain return value from an asynchronous library. The three methods only build the job; runJob()
 * starts it, spins a local event loop until the job or the timer ends, and maps the library's
 * error to an Outcome.
 */
#include "platform/keychain/QtKeychainBackend.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

using Result = KeychainBackend::Result;
using Outcome = KeychainBackend::Outcome;

// Runs a keychain job to its end or to the time limit, whichever comes first.
Result runJob(QKeychain::Job *job, int timeoutMs)
{
    // Starts as not done with OtherError, and is filled in by the finished handler. The loop is
    // that connection's context, so once this function has returned, a late job no longer reaches
    // the handler or the dead loop.
    struct State {
        bool done = false;
        QKeychain::Error error = QKeychain::OtherError;
        QByteArray data;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [state, &loop](QKeychain::Job *finished) {
        state->done = true;
        state->error = finished->error();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            state->data = read->binaryData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true); // a job that is still running when we give up deletes itself later
    job->start();
    // A job may finish inside start(); its quit() would then come before exec() and be lost,
    // leaving a wait for the whole time limit. While the loop runs, user input is held back but
    // timers and other events still reach the application.
    if (!state->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    Result result;
    // A time-out returns the default Result, the same answer as for a missing or failing keychain
    // below.
    if (!state->done)
        return result;
    switch (state->error) {
    case QKeychain::NoError:
        result.outcome = Outcome::Ok;
        result.data = state->data;
        break;
    case QKeychain::EntryNotFound:
        result.outcome = Outcome::NotFound;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    default: // refused by the user or the system: an answer, not a missing keychain
        result.outcome = Outcome::Refused;
        break;
    }
    return result;
}

} // namespace

Result QtKeychainBackend::read(const QString &service, const QString &account, int timeoutMs)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    return runJob(job, timeoutMs);
}

Result QtKeychainBackend::write(const QString &service, const QString &account, const QByteArray &data, int timeoutMs)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setBinaryData(data);
    return runJob(job, timeoutMs);
}

Result QtKeychainBackend::remove(const QString &service, const QString &account, int timeoutMs)
{
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    return runJob(job, timeoutMs);
}
