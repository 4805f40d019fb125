/*
 * Answers a presentation with a failed result, telling the signal's listeners before the delegate;
 * m_finished swallows any finish() after the first until present() clears it.
 */
#include "platform/ui/SmsComposer.h"

#include <QTimer>

SmsComposer::SmsComposer(QObject *parent)
    : QObject(parent)
{ }

SmsComposer::~SmsComposer() = default;

bool SmsComposer::canSendText() const
{
    return false;
}

void SmsComposer::present(ViewController *presenter, bool animated)
{
    Q_UNUSED(presenter);
    Q_UNUSED(animated);
    m_presented = true;
    m_finished = false;
    // Queued on this object, so deleting the composer first cancels the call.
    QTimer::singleShot(0, this, [this] { finish(Failed); });
}

void SmsComposer::dismiss(bool animated)
{
    Q_UNUSED(animated);
    m_presented = false;
}

void SmsComposer::finish(int result)
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished(result);
    if (m_delegate)
        m_delegate->messageComposeDidFinish(this, result);
}
