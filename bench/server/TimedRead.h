#pragma once

// How the server benchmarks time a statement: as the client runs it, every
// row read, each run on a connection of its own opened before the clock
// starts; the median of the runs.

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace TimedRead {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median time in milliseconds; the row count in `rows`. A statement that
// fails (the account's time limit) ends the benchmark with what the server
// said.
inline double run(const db::ConnectionSettings &settings, const QString &sql,
                  const std::function<void(db::Query &)> &bind, int runs, int &rows)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        db::Connection connection(settings);
        connection.handle();
        QElapsedTimer clock;
        clock.start();
        try {
            db::Query query(connection);
            query.setSQL(sql);
            if (bind)
                bind(query);
            query.open();
            rows = 0;
            for (query.first(); !query.eof(); query.next())
                ++rows;
        } catch (const db::DbError &e) {
            std::printf("%s: failed after %.1f s: %s\n", qPrintable(sql), clock.elapsed() / 1000.0,
                        qPrintable(e.message()));
            std::exit(1);
        }
        t.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(t);
}

} // namespace TimedRead
