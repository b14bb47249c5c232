#ifndef TESTS_APP_RECORDSOUTTESTSUPPORT_H
#define TESTS_APP_RECORDSOUTTESTSUPPORT_H

// Helpers the tests of the commands that write records out (export, report)
// share.

#include <QString>
#include <QtTest>

#include "tests/database/DatabaseTestSupport.h"

namespace RecordsOutTest {

// Adds count records to table 1 of the catalogue: record i is
// "/sfx/<i>.wav", named "<i>.wav", a 48 kHz stereo 24-bit WAV; its
// description and duration are the given SQL expressions of i. On a
// failure the test fails; check QTest::currentTestFailed() after the call.
inline void insertNumberedRecords(const QString &fileName, int count, const QString &descriptionSql,
                                  const QString &durationSql)
{
    DatabaseTest::Inspector inspector(fileName);
    QVERIFY2(
        inspector.exec(
            QStringLiteral("INSERT INTO MetaData1 (filePath, fileName, fileType, description, duration, sampleRate, "
                           "channelsCount, bitsPerSample) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "SELECT '/sfx/' || i || '.wav', i || '.wav', 'wav', %2, %3, 48000, 2, 24 FROM n")
                .arg(count)
                .arg(descriptionSql, durationSql)),
        qPrintable(inspector.lastError()));
}

} // namespace RecordsOutTest

#endif // TESTS_APP_RECORDSOUTTESTSUPPORT_H
