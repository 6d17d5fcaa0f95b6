#pragma once

#include <QObject>

// Tells of changes other programs commit to a catalog (see
// CatalogEngine::watch). changed() may come in bursts: a receiver that does
// costly work for it gathers them. Lives on the thread that made it.
class CatalogWatch : public QObject
{
    Q_OBJECT

public:
    ~CatalogWatch() override = default;

signals:
    // Another program committed a change to the catalog's records.
    void changed();
    // The watch's connection was lost; it tries again on its own and says
    // changed() once it is back (what it missed meanwhile is unknown).
    void lost();

protected:
    explicit CatalogWatch(QObject *parent = nullptr) : QObject(parent) {}
};
