#include <QTest>
#include <string>

#include "gui/connections/CellTextCache.h"

// The per-pass text caches of the connections page: one text per key within a pass, made
// once, through the table's growth and across passes of very different sizes.
class CellTextCacheTest : public QObject {
    Q_OBJECT

private slots:
    void oneTextPerKeyThroughGrowthAndPasses_data() {
        QTest::addColumn<int>("keys");
        QTest::newRow("few") << 3;
        QTest::newRow("grows several times") << 5000;
    }
    void oneTextPerKeyThroughGrowthAndPasses() {
        QFETCH(int, keys);
        CellTextCache<uint32_t> numbers;
        CellTextCache<std::string> names;
        for (int pass = 0; pass < 3; ++pass) {
            int made = 0;
            for (int round = 0; round < 2; ++round) {
                for (int k = 0; k < keys; ++k) {
                    const auto key = static_cast<uint32_t>(k * 7919);
                    const QString& text = numbers.Get(key, CellHash(key), [&] {
                        ++made;
                        return QString::number(key);
                    });
                    QCOMPARE(text, QString::number(key));
                    // Names longer than a short string's inner room, of every length.
                    const std::string name = "host-" + std::to_string(k) + std::string(k % 40, 'x');
                    const QString& named = names.Get(std::string_view(name), CellHash(name),
                                                     [&] { return QString::fromStdString(name); });
                    QCOMPARE(named, QString::fromStdString(name));
                }
            }
            QCOMPARE(made, keys);  // the second round found them all
            QCOMPARE(numbers.Size(), static_cast<size_t>(keys));
            numbers.Clear();
            names.Clear();
            QCOMPARE(numbers.Size(), size_t{0});
        }
    }

    // Keys whose hashes collide still each get their own text.
    void collidingHashes() {
        CellTextCache<uint32_t> cache;
        for (uint32_t k = 0; k < 600; ++k) {
            QCOMPARE(cache.Get(k, 42, [k] { return QString::number(k); }), QString::number(k));
        }
        for (uint32_t k = 0; k < 600; ++k) {
            QCOMPARE(cache.Get(k, 42, [] { return QString("made again"); }), QString::number(k));
        }
    }
};

QTEST_GUILESS_MAIN(CellTextCacheTest)
#include "CellTextCacheTest.moc"
