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
constexpr qint64 kGiveUpMs = 10000;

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
    // The process id names the process for a reader; the random part keeps
    // two processes of one id (containers, other machines) apart. Only
    // digits, letters and '-': it travels in the connection's options as
    // the setting velmoro.token (see PgConnection), unquoted.
    static const QString token = QStringLiteral("%1-%2")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QUuid::createUuid().toString(QUuid::Id128));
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
    if (m_pending) {
        if (m_pendingSince.elapsed() < kGiveUpMs)
            return; // still on its way
        dropPending();
    }
    try {
        m_pending = PgConnection::start(m_uri, PgConnectionPool::password(m_uri));
    } catch (const AppError &) {
        return; // the timer tries again
    }
    if (PQstatus(m_pending->handle()) == CONNECTION_BAD) {
        m_pending.reset();
        return;
    }
    m_pendingSince.start();
    m_polling = PGRES_POLLING_WRITING; // libpq's first wait, as its documentation says
    armPending();
}

void PgWatch::armPending()
{
    // The socket may change between two polls (the next host of a list).
    if (m_pendingNotifier) {
        m_pendingNotifier->setEnabled(false);
        m_pendingNotifier->deleteLater(); // perhaps called from its own signal
    }
    m_pendingNotifier = new QSocketNotifier(qintptr(PQsocket(m_pending->handle())),
                                            m_polling == PGRES_POLLING_READING ? QSocketNotifier::Read
                                                                               : QSocketNotifier::Write,
                                            this);
    connect(m_pendingNotifier, &QSocketNotifier::activated, this, &PgWatch::advancePending);
}

void PgWatch::advancePending()
{
    if (!m_pending)
        return;
    m_polling = PQconnectPoll(m_pending->handle());
    if (m_polling == PGRES_POLLING_FAILED) {
        dropPending(); // the timer tries again
        return;
    }
    if (m_polling != PGRES_POLLING_OK) {
        armPending();
        return;
    }
    std::unique_ptr<PgConnection> made = std::move(m_pending);
    dropPending();
    try {
        made->completed();
        made->run("LISTEN velmoro_catalog");
    } catch (const AppError &) {
        return; // the timer tries again
    }
    m_conn = std::move(made);
    m_notifier = new QSocketNotifier(qintptr(PQsocket(m_conn->handle())), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PgWatch::readNotices);
    m_retry->stop();
    emit changed();
}

void PgWatch::dropPending()
{
    if (m_pendingNotifier) {
        m_pendingNotifier->setEnabled(false);
        m_pendingNotifier->deleteLater();
        m_pendingNotifier = nullptr;
    }
    m_pending.reset();
}
