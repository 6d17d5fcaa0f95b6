#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

// A relay on loopback between a program and a server (127.0.0.1:serverPort)
// that counts what a link with a long round trip would make the program wait
// for: the TCP connections opened through it (each costs one round trip
// before its first byte) and the turns of its conversations (each time the
// server answers after the program spoke: the program sent and waited). A
// program that sends several requests before it reads their answers pays one
// turn for them, as on a real link. Bytes pass unchanged and at once; the
// time bytes take to cross a slow link is not counted, only the waits (and
// how many bytes came from the server).
//
// Made and destroyed on one thread; relays on a thread of its own; the
// counts may be read and reset from any thread. Ends the benchmark with a
// message when it cannot listen.
class RoundTripCounter
{
public:
    explicit RoundTripCounter(quint16 serverPort);
    ~RoundTripCounter();
    RoundTripCounter(const RoundTripCounter &) = delete;
    RoundTripCounter &operator=(const RoundTripCounter &) = delete;

    // The port the relay listens on, on 127.0.0.1.
    quint16 port() const { return m_port; }

    struct Counts
    {
        int connections = 0; // TCP connections opened (one round trip each)
        int turns = 0;       // answers the program waited for
        qint64 answerBytes = 0; // bytes the server sent
        int roundTrips() const { return connections + turns; }
    };
    // What passed since the last reset (or since the relay began).
    Counts counts() const;
    void reset();

private:
    void relay();

    quint16 m_serverPort;
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_turns{0};
    std::atomic<qint64> m_answerBytes{0};
    std::thread m_thread;
};
