/*
 * Reads byte counts per connection from the kernel by walking this process's own descriptors, and
 * resets a connection by its descriptor. receivedFromPort() narrows the descriptors down in steps
 * (socket, TCP, connected, matching port), and a failed step merely skips that descriptor.
 * Descriptors are borrowed from their owners, so a number is good only while its owner keeps it
 * open.
 */
#include "platform/core/TcpConnections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>

namespace TcpConnections {

QHash<int, quint64> receivedFromPort(quint16 port)
{
    QHash<int, quint64> out;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Drops "." and "..", which are not numbers, and the descriptor that the listing itself
        // uses.
        if (end == entry->d_name || *end != '\0' || number == own)
            continue;
        const int fd = int(number);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        int protocol = 0;
        socklen_t length = sizeof protocol;
        if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP)
            continue;
        sockaddr_storage peer {};
        length = sizeof peer;
        // Fails for a listening or unconnected socket, which has no peer.
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
        if (peerPort != port)
            continue;
        tcp_info tcp {};
        length = sizeof tcp;
        // An older kernel fills in a shorter tcp_info and says so in length; the count is used
        // only if it lies wholly within the part written.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &tcp, &length) != 0
            || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof tcp.tcpi_bytes_received)
            continue;
        out.insert(fd, tcp.tcpi_bytes_received);
    }
    ::closedir(dir);
    return out;
}

void reset(int fd)
{
    // connect() to AF_UNSPEC dissolves a TCP connection (Linux: a reset, queues dropped). A
    // shutdown would not do: data the peer keeps sending is still taken in after SHUT_RD.
    sockaddr none {};
    none.sa_family = AF_UNSPEC;
    ::connect(fd, &none, sizeof none);
}

} // namespace TcpConnections
