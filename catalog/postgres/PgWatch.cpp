#include "catalog/postgres/PgWatch.h"

#include "app/AppError.h"
#include "catalog/postgres/PgConnection.h"
#include "catalog/postgres/PgConnectionPool.h"
#include "catalog/postgres/PgSchema.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

namespace {

constexpr int kRetryMs = 2000;

} // namespace

PgWatch::PgWatch(const QString &uri, QObject *parent) : CatalogWatch(parent), m_uri(uri)
{
    m_retry = new QTimer(this);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &PgWatch::reconnect);
    listen();
}

PgWatch::~PgWatch() = default;

QString PgWatch::processToken()
{
    // The host and process id name the process for a reader; the random
    // part keeps two processes of one id (containers) apart.
    static const QString token = QStringLiteral("%1:%2:%3")
                                     .arg(QSysInfo::machineHostName())
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return token;
}

void PgWatch::listen()
{
    m_conn = PgConnection::connect(m_uri, PgConnectionPool::password(m_uri));
    m_conn->run("LISTEN velmoro_catalog");
    m_notifier = new QSocketNotifier(qintptr(PQsocket(m_conn->handle())), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PgWatch::readNotices);
}

void PgWatch::readNotices()
{
    if (!m_conn)
        return;
    if (PQconsumeInput(m_conn->handle()) == 0 || PQstatus(m_conn->handle()) != CONNECTION_OK) {
        connectionLost();
        return;
    }
    bool other = false;
    const QByteArray own = processToken().toUtf8();
    while (PGnotify *notice = PQnotifies(m_conn->handle())) {
        if (own != notice->extra)
            other = true;
        PQfreemem(notice);
    }
    if (other)
        emit changed();
}

void PgWatch::connectionLost()
{
    // A closed socket reads as readable for ever. The notifier goes later:
    // this runs in its own signal.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    m_conn.reset();
    m_retry->start();
    emit lost();
}

void PgWatch::reconnect()
{
    try {
        listen();
    } catch (const AppError &) {
        m_conn.reset();
        return; // the timer tries again
    }
    m_retry->stop();
    emit changed();
}
