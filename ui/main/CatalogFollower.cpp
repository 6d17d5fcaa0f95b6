#include "ui/main/CatalogFollower.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"
#include "catalog/CatalogWatch.h"

#include <utility>

CatalogFollower::CatalogFollower(std::function<bool()> busy, std::function<void()> refresh, QObject *parent)
    : QObject(parent), m_busy(std::move(busy)), m_refresh(std::move(refresh)), m_gather(new QTimer(this))
{
    m_gather->setSingleShot(true);
    m_gather->setInterval(kGatherMs);
    connect(m_gather, &QTimer::timeout, this, &CatalogFollower::due);
}

CatalogFollower::~CatalogFollower() = default;

void CatalogFollower::follow(const QString &catalog)
{
    m_watch.reset();
    m_pending = false;
    m_gather->stop();
    try {
        m_watch = CatalogEngine::watch(catalog);
    } catch (const AppError &) {
        // The catalog is used all the same; its changes show at the next
        // listing, as they would without a watch.
        return;
    }
    if (!m_watch)
        return;
    connect(m_watch.get(), &CatalogWatch::changed, this, &CatalogFollower::changed);
}

void CatalogFollower::changed()
{
    m_pending = true;
    if (!m_gather->isActive())
        m_gather->start();
}

void CatalogFollower::due()
{
    if (!m_pending || m_busy())
        return; // idle() runs it once the listing or import has ended
    m_pending = false;
    // The next change starts the timer again: refreshes lie a second apart
    // at least.
    m_refresh();
}

void CatalogFollower::idle()
{
    // A change still gathering is refreshed when its timer fires.
    if (m_pending && !m_gather->isActive())
        due();
}
