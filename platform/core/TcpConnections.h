#pragma once

#include <QHash>
#include <QtGlobal>

// This process's connected TCP sockets to one remote port, as the kernel sees them. Qt's HTTP
// client keeps its sockets to itself; this is how the portal client tells how much a connection
// has received and ends one that does not stop sending (see OvClient).
namespace TcpConnections {

// Descriptor -> bytes received on it so far, for every connected TCP socket of this process whose
// peer has this port.
QHash<int, quint64> receivedFromPort(quint16 port);

// Resets a connection without closing its descriptor, which stays its owner's: what the kernel
// holds of it is dropped, the peer gets a reset and the owner's next read fails.
void reset(int fd);

} // namespace TcpConnections
