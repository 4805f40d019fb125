#pragma once

#include <QtGlobal>

// Receiver of the companion link's outcomes. Every operation is optional: one that is not
// overridden is simply not heard. All calls come on the main thread.
class ZemiroClientDelegate
{
public:
    virtual ~ZemiroClientDelegate() = default;

    virtual void didLinked4Login() { }
    virtual void didLinked4LoginWithToken() { }
    virtual void didLinked4Logout() { }
    virtual void didLinked4GetOcts() { }
    virtual void didLogin(qint32 result) { Q_UNUSED(result) }
    virtual void didLogout() { }
    virtual void didOctsUpdate(qint64 upOcts, qint64 downOcts)
    {
        Q_UNUSED(upOcts)
        Q_UNUSED(downOcts)
    }
    virtual void didTimeout(quint16 code) { Q_UNUSED(code) }
};
