#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class SmsComposer;
class ViewController;

// Hears how the composer ended. Not implemented means not heard.
class SmsComposerDelegate
{
public:
    virtual ~SmsComposerDelegate() = default;

    virtual void messageComposeDidFinish(SmsComposer *composer, int result)
    {
        (void)composer;
        (void)result;
    }
};

// The system's text-message composer: recipients and body are filled in by the app, the user
// sends or cancels. A desktop has no SMS service, so this base composer reports that it cannot
// send; a device build or a test double overrides canSendText(), present() and dismiss().
class SmsComposer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SmsComposer)

public:
    enum Result { Cancelled = 0, Sent = 1, Failed = 2 };

    explicit SmsComposer(QObject *parent = nullptr);
    ~SmsComposer() override;

    virtual bool canSendText() const;

    QStringList recipients() const { return m_recipients; }
    void setRecipients(const QStringList &recipients) { m_recipients = recipients; }
    QString body() const { return m_body; }
    void setBody(const QString &body) { m_body = body; }

    SmsComposerDelegate *messageComposeDelegate() const { return m_delegate; }
    void setMessageComposeDelegate(SmsComposerDelegate *delegate) { m_delegate = delegate; }

    // Shows the composer over the presenter. Without an SMS service it finishes as failed on the
    // next event-loop turn, so a caller that presents anyway is never left waiting.
    virtual void present(ViewController *presenter, bool animated);
    virtual void dismiss(bool animated);
    bool isPresented() const { return m_presented; }

    // Reports the outcome to the delegate, once per presentation.
    void finish(int result);

signals:
    void finished(int result);

protected:
    void setPresented(bool presented) { m_presented = presented; }

private:
    QStringList m_recipients;
    QString m_body;
    SmsComposerDelegate *m_delegate = nullptr;
    bool m_presented = false;
    bool m_finished = false;
};
