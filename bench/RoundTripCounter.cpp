/*
 * One background thread carries bytes between pairs of sockets and counts as it goes. The
 * constructor opens the listening socket and a pipe, then starts the thread, which waits in poll
 * on both and on the two sockets of each conversation. The counters are atomics because other
 * threads read and reset them while bytes pass; the list of conversations belongs to the thread
 * alone. The destructor ends the loop through the pipe.
 */
#include "RoundTripCounter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

[[noreturn]] void giveUp(const char *what)
{
    std::perror(what);
    std::exit(1);
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Writes all of bytes to fd (blocking); false when the peer has gone.
bool writeAll(int fd, const char *bytes, ssize_t length)
{
    while (length > 0) {
        // With MSG_NOSIGNAL a peer that has gone shows up as an error here instead of a SIGPIPE
        // that would end the process.
        const ssize_t written = ::send(fd, bytes, size_t(length), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= written;
    }
    return true;
}

// Holds plain descriptors with no destructor, so copies in the vector are harmless and relay()
// must close both itself.
struct Conversation
{
    int program = -1;
    int server = -1;
    bool programSpoke = false; // the program sent since the server last answered
};

} // namespace

RoundTripCounter::RoundTripCounter(quint16 serverPort) : m_serverPort(serverPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        giveUp("round-trip relay: socket");
    // Port 0 lets the system pick a free port; getsockname reads back which one, for port().
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listen, 16) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        giveUp("round-trip relay: listen");
    m_port = ntohs(address.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        giveUp("round-trip relay: pipe");
    // Started last, since relay() uses the listening socket and the pipe at once.
    m_thread = std::thread([this] { relay(); });
}

RoundTripCounter::~RoundTripCounter()
{
    const char stop = 's';
    if (::write(m_wake[1], &stop, 1) != 1)
        std::perror("round-trip relay: stop");
    // Joined before the descriptors are closed, so the thread never polls a closed one.
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::close(m_listen);
}

RoundTripCounter::Counts RoundTripCounter::counts() const
{
    return {m_connections.load(), m_turns.load(), m_answerBytes.load()};
}

// Leaves programSpoke alone: a request sent before the reset and answered after it counts as a
// turn after it.
void RoundTripCounter::reset()
{
    m_connections = 0;
    m_turns = 0;
    m_answerBytes = 0;
}

void RoundTripCounter::relay()
{
    std::vector<Conversation> conversations;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        // Rebuilt each round so that conversation i sits at 2 + 2i (program) and 3 + 2i (server):
        // conversation 1 is at 4 and 5.
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Conversation &c : conversations) {
            watched.push_back({c.program, POLLIN, 0});
            watched.push_back({c.server, POLLIN, 0});
        }
        if (::poll(watched.data(), nfds_t(watched.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            giveUp("round-trip relay: poll");
        }
        if (watched[0].revents)
            break;
        // Closing waits until the pass is over, which keeps these indexes matched to watched.
        std::vector<bool> ended(conversations.size(), false);
        for (size_t i = 0; i < conversations.size(); ++i) {
            Conversation &c = conversations[i];
            for (const bool fromProgram : {true, false}) {
                const short events = watched[2 + 2 * i + (fromProgram ? 0 : 1)].revents;
                if (!events || ended[i])
                    continue;
                const int from = fromProgram ? c.program : c.server;
                const int to = fromProgram ? c.server : c.program;
                const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0 || !writeAll(to, buffer.data(), got)) {
                    ended[i] = true;
                    continue;
                }
                if (fromProgram) {
                    c.programSpoke = true;
                    continue;
                }
                m_answerBytes += got;
                // Only the first piece of an answer counts: three requests relayed before an
                // answer that comes in five pieces make one turn.
                if (c.programSpoke) {
                    c.programSpoke = false;
                    ++m_turns;
                }
            }
        }
        // Runs backwards because erasing shifts only later entries, which have been handled
        // already.
        for (size_t i = conversations.size(); i-- > 0;) {
            if (ended[i]) {
                ::close(conversations[i].program);
                ::close(conversations[i].server);
                conversations.erase(conversations.begin() + qsizetype(i));
            }
        }
        if (watched[1].revents & POLLIN) {
            const int program = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (program < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(m_serverPort);
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                std::perror("round-trip relay: connect to the server");
                ::close(program);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            // Small messages go on at once, as they would from the program.
            const int on = 1;
            ::setsockopt(program, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Starts with programSpoke false, so a server that greets first adds bytes but no
            // turn.
            conversations.push_back({program, server, false});
            ++m_connections;
        }
    }
    for (const Conversation &c : conversations) {
        ::close(c.program);
        ::close(c.server);
    }
}
