#pragma once

#include <QByteArrayView>
#include <QString>

#include <utility>

struct pg_result;

// One result of a statement (owns the PGresult), read in the formats the
// program asks for: binary results of the types its statements answer
// (bigint, integer, real, text, bytea) and the text results of a
// simple query. Getters of a NULL answer 0 or an empty text; ask isNull().
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result *result) : m_result(result) {}
    ~PgResult();
    PgResult(PgResult &&other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}
    PgResult &operator=(PgResult &&other) noexcept;
    PgResult(const PgResult &) = delete;
    PgResult &operator=(const PgResult &) = delete;

    pg_result *get() const { return m_result; }
    int rows() const;
    // Rows a command changed (DELETE, UPDATE).
    qint64 changed() const;

    bool isNull(int row, int column) const;
    qint64 integer(int row, int column) const;
    double real(int row, int column) const;
    QString text(int row, int column) const;
    // Valid while the result lives.
    QByteArrayView bytes(int row, int column) const;

private:
    pg_result *m_result = nullptr;
};
