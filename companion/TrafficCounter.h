#pragma once

#include <QString>
#include <QtGlobal>

// The companion screen's traffic accounting: the polls of the connection, answered or missed (its
// connect time in seconds), the octets it saved up and down, and the running total, which is the stored
// total plus everything counted since the screen was built. The counters stop at their largest
// value instead of wrapping, and a negative count from the companion counts as nothing.
class TrafficCounter final
{
public:
    // A new connection: its time and octets start again; the total goes on.
    void startConnection();
    // One traffic answer: one second more, and the octets added.
    void addAnswer(qint64 upOcts, qint64 downOcts);
    // A poll that went unanswered: the connection lasted one second more all the same.
    void addMissedPoll();

    // The total as the store holds it: what is counted and not yet stored is added to it.
    void setStoredTotal(quint64 stored);
    // The store now holds total, with everything counted so far.
    void markStored(quint64 total);

    qint32 linkTimes() const { return m_linkTimes; }
    quint64 upOcts() const { return m_upOcts; }
    quint64 downOcts() const { return m_downOcts; }
    quint64 connectionOcts() const { return saturatingAdd(m_upOcts, m_downOcts); }
    quint64 totalOcts() const { return m_totalOcts; }
    quint64 unsavedOcts() const { return m_unsavedOcts; }

    static QString FormatTimeStr(qint32 seconds);
    static QString FormatOctsStr(quint64 octs);

    static quint64 saturatingAdd(quint64 a, quint64 b);

private:
    // One second more of connect time, whether the poll was answered or not.
    void countSecond();

    qint32 m_linkTimes = 0;
    quint64 m_upOcts = 0;
    quint64 m_downOcts = 0;
    quint64 m_totalOcts = 0;
    // Counted since the total was last stored; the store adds it to what its file then holds.
    quint64 m_unsavedOcts = 0;
};
