#pragma once

#include "catalog/CatalogWatch.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

class PgConnection;
class QSocketNotifier;
class QTimer;

// The watch of a server catalog: a connection of its own that LISTENs on
// the program's channel; the server delivers a notice at the commit of
// every write transaction that changed something (see PgCatalog), read when
// the socket becomes readable, without polling. Notices this process sent
// (its payload, processToken()) are not told. A lost connection is told
// (lost()) and tried again every two seconds without waiting on the
// thread's event loop (libpq's PQconnectPoll driven by the socket; an
// attempt that has not got through in ten seconds is given up and begun
// again); once back, changed() says that something may have been missed.
class PgWatch : public CatalogWatch
{
    Q_OBJECT

public:
    // Connects and listens. Throws AppError as PgConnection::connect.
    explicit PgWatch(const QString &uri, QObject *parent = nullptr);
    ~PgWatch() override;

    // What this process sends as the payload of its notices.
    static QString processToken();

private:
    void listen(); // throws AppError
    void readNotices();
    void connectionLost();
    void reconnect();
    void armPending();
    void advancePending();
    void dropPending();

    QString m_uri;
    std::unique_ptr<PgConnection> m_conn;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
    // A connection being made again, and the socket libpq waits on for it.
    std::unique_ptr<PgConnection> m_pending;
    QSocketNotifier *m_pendingNotifier = nullptr;
    int m_polling = 0; // PostgresPollingStatusType
    QElapsedTimer m_pendingSince;
};
