// Build tool: writes the template "shell", the empty catalog that every new
// catalog is copied from, from the schema in the catalog library.
#include "app/AppError.h"
#include "catalog/CatalogEngine.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_shell OUTPUT\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile::remove(path);
    try {
        CatalogEngine::createEmpty(path);
    } catch (const AppError &error) {
        std::fprintf(stderr, "make_shell: %s\n", error.what());
        return 1;
    }
    return 0;
}
