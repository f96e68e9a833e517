#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/ReportListModel.h"

namespace {

// Owner objects for rows: their addresses are the row keys.
struct Item {
    int key = 0;
};

QStringList Keys(const ReportListModel& model) {
    QStringList keys;
    for (int i = 0; i < model.RowCount(); ++i) {
        keys << model.RowAt(i)->texts[0];
    }
    return keys;
}

}  // namespace

class ReportControlTest : public QObject {
    Q_OBJECT

private:
    std::vector<Item> items_{std::vector<Item>(512)};
    std::unique_ptr<ReportListModel> model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;

    const void* ItemAt(int i) { return &items_[static_cast<size_t>(i)]; }

    ReportListModel::Row* Insert(int after, int key) {
        auto* row = model_->InsertAfter(after < 0 ? nullptr : ItemAt(after), ItemAt(key));
        model_->SetText(row, 0, QString::number(key));
        model_->SetText(row, 1, QStringLiteral("v%1").arg(key));
        return row;
    }

private slots:
    void init() {
        model_ = std::make_unique<ReportListModel>();
        model_->AddColumn("Key", 40, Qt::AlignLeft);
        model_->AddColumn("Value", 60, Qt::AlignRight);
        tester_ = std::make_unique<QAbstractItemModelTester>(
            model_.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup() {
        tester_.reset();
        model_.reset();
    }

    // Rows go directly after their predecessor's row, in the order they were asked for,
    // also when predecessors are new in the same batch; no predecessor row means the top.
    void insertsFollowPredecessors() {
        {
            ReportListModel::Batch batch(*model_);
            Insert(-1, 1);
            Insert(1, 2);
            Insert(2, 3);
        }
        QCOMPARE(Keys(*model_), QStringList({"1", "2", "3"}));
        QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
        {
            ReportListModel::Batch batch(*model_);
            Insert(1, 4);   // after 1
            Insert(1, 5);   // after 1 again: directly after 1, before 4
            Insert(4, 6);   // after 4
            Insert(40, 7);  // predecessor without a row: top
            Insert(3, 8);   // after the last row
        }
        QCOMPARE(Keys(*model_), QStringList({"7", "1", "5", "4", "6", "2", "3", "8"}));
        // Three contiguous runs: [7], [5 4 6], [8].
        QCOMPARE(inserted.count(), 3);
    }

    // A long run of rows each after the one before, below the last row (a first fill), is
    // one range; a run that branches off is placed row by row as before.
    void runsBelowTheLastRowAreOneRange() {
        {
            ReportListModel::Batch batch(*model_);
            Insert(-1, 0);
            Insert(0, 1);
        }
        QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
        {
            ReportListModel::Batch batch(*model_);
            for (int key = 2; key < 200; ++key) {
                Insert(key - 1, key);
            }
        }
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), 2);
        QCOMPARE(inserted[0][2].toInt(), 199);
        for (int i = 0; i < 200; ++i) {
            QCOMPARE(model_->RowIndex(model_->Find(ItemAt(i))), i);
        }
        {
            ReportListModel::Batch batch(*model_);
            Insert(199, 200);
            Insert(200, 201);
            Insert(0, 202);  // branches off: directly after 0
            Insert(201, 203);
        }
        const QStringList keys = Keys(*model_);
        QCOMPARE(keys.mid(0, 3), QStringList({"0", "202", "1"}));
        QCOMPARE(keys.mid(200), QStringList({"199", "200", "201", "203"}));
        for (int i = 0; i < model_->RowCount(); ++i) {
            QCOMPARE(model_->RowIndex(model_->RowAt(i)), i);
        }
    }

    // Cells of equal text share it, in one list and across lists; each cell still changes
    // and goes on its own, also in a list wider than the texts a row holds inside.
    void cellTextsAreSharedButEachCellIsItsOwn() {
        ReportListModel other;
        other.AddColumn("Key", 40, Qt::AlignLeft);
        const int wide = static_cast<int>(ReportListModel::kInlineColumns) + 3;
        for (int c = 2; c < wide; ++c) {
            model_->AddColumn(QStringLiteral("C%1").arg(c), 20, Qt::AlignLeft);
        }
        const QString shared = QStringLiteral("same text");
        std::vector<ReportListModel::Row*> rows;
        {
            ReportListModel::Batch batch(*model_);
            for (int key = 0; key < 3; ++key) {
                ReportListModel::Row* row = Insert(key - 1, key);
                for (int c = 2; c < wide; ++c) {
                    // Equal texts made apart, not copies of one string.
                    model_->SetText(row, c, QStringLiteral("same ") + QStringLiteral("text"));
                }
                rows.push_back(row);
            }
        }
        ReportListModel::Row* outside = other.Append(ItemAt(100));
        other.SetText(outside, 0, shared);
        QCOMPARE(rows[0]->texts.size(), qsizetype{wide});

        // One cell changes: no other cell of that text does.
        QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
        model_->SetText(rows[1], wide - 1, QStringLiteral("changed"));
        model_->SetText(rows[1], 3, QString());
        QCOMPARE(changed.count(), 2);
        model_->SetText(rows[1], wide - 1, QStringLiteral("changed"));  // the same again
        QCOMPARE(changed.count(), 2);
        QCOMPARE(rows[1]->texts[wide - 1], QStringLiteral("changed"));
        QVERIFY(rows[1]->texts[3].isEmpty());
        QCOMPARE(rows[0]->texts[wide - 1], shared);
        QCOMPARE(rows[2]->texts[3], shared);

        // Rows and a whole list go: the texts of the rest stay.
        {
            ReportListModel::Batch batch(*model_);
            model_->Remove(rows[0]);
            model_->Remove(rows[2]);
        }
        QCOMPARE(model_->RowCount(), 1);
        QCOMPARE(model_->data(model_->index(0, 2), Qt::DisplayRole).toString(), shared);
        QCOMPARE(model_->data(model_->index(0, wide - 1), Qt::DisplayRole).toString(),
                 QStringLiteral("changed"));
        model_->Clear();
        QCOMPARE(outside->texts[0], shared);
        // Texts let go of are made anew when asked for again.
        {
            ReportListModel::Batch batch(*model_);
            ReportListModel::Row* row = Insert(-1, 5);
            model_->SetText(row, wide - 2, QStringLiteral("changed"));
        }
        QCOMPARE(model_->RowAt(0)->texts[wide - 2], QStringLiteral("changed"));
        QCOMPARE(model_->RowAt(0)->texts[1], QStringLiteral("v5"));
    }

    // Columns added to a list that has rows already: the rows' texts stay, first inside the
    // row and then, once the list is wider than a row holds inside, outside it; the new
    // cells start empty.
    void rowsKeepTheirTextsWhileTheListWidens() {
        ReportListModel::Row* row = nullptr;
        {
            ReportListModel::Batch batch(*model_);
            row = Insert(-1, 7);
        }
        const int wide = static_cast<int>(ReportListModel::kInlineColumns) + 2;
        for (int c = model_->ColumnCount(); c < wide; ++c) {
            model_->AddColumn(QStringLiteral("C%1").arg(c), 20, Qt::AlignLeft);
            model_->SetText(row, c, QStringLiteral("t%1").arg(c));
            QCOMPARE(row->texts.size(), qsizetype{c + 1});
            for (int earlier = 2; earlier <= c; ++earlier) {
                QCOMPARE(row->texts[earlier], QStringLiteral("t%1").arg(earlier));
            }
            QCOMPARE(row->texts[1], QStringLiteral("v7"));
        }
        model_->AddColumn(QStringLiteral("empty"), 20, Qt::AlignLeft);
        QVERIFY(row->texts[wide].isEmpty());
        QCOMPARE(model_->data(model_->index(0, wide - 1), Qt::DisplayRole).toString(),
                 QStringLiteral("t%1").arg(wide - 1));
    }

    // Rows are found by their owner after many removals in any order, and a new row for
    // an owner takes the place of its old one.
    void rowsAreFoundByOwnerAfterRemovals() {
        {
            ReportListModel::Batch batch(*model_);
            for (int key = 0; key < 500; ++key) {
                Insert(key - 1, key);
            }
        }
        std::vector<bool> gone(500, false);
        for (int round = 0; round < 3; ++round) {
            ReportListModel::Batch batch(*model_);
            for (int key = round; key < 500; key += 3 + round) {
                if (!gone[static_cast<size_t>(key)]) {
                    model_->Remove(model_->Find(ItemAt(key)));
                    gone[static_cast<size_t>(key)] = true;
                }
            }
        }
        for (int key = 0; key < 500; ++key) {
            const ReportListModel::Row* row = model_->Find(ItemAt(key));
            if (gone[static_cast<size_t>(key)]) {
                QVERIFY(row == nullptr);
            } else {
                QVERIFY(row != nullptr);
                QCOMPARE(row->texts[0], QString::number(key));
            }
        }
        QVERIFY(model_->Find(nullptr) == nullptr);
        // A second row for a kept owner: found in place of the first, and removing the first
        // leaves it found.
        ReportListModel::Row* first = model_->Find(ItemAt(4));
        QVERIFY(first != nullptr);
        ReportListModel::Row* second = model_->Append(ItemAt(4));
        QCOMPARE(model_->Find(ItemAt(4)), second);
        model_->Remove(first);
        QCOMPARE(model_->Find(ItemAt(4)), second);
    }

    void removalsAreRangesFromTheHighest() {
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 0; i < 10; ++i) {
                Insert(i - 1, i);
            }
        }
        QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
        {
            ReportListModel::Batch batch(*model_);
            for (int key : {1, 2, 3, 7, 8}) {
                model_->Remove(model_->Find(ItemAt(key)));
            }
        }
        QCOMPARE(Keys(*model_), QStringList({"0", "4", "5", "6", "9"}));
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed[0][1].toInt(), 7);  // the higher range first
        QCOMPARE(removed[0][2].toInt(), 8);
        QCOMPARE(removed[1][1].toInt(), 1);
        QCOMPARE(removed[1][2].toInt(), 3);
        QVERIFY(model_->Find(ItemAt(2)) == nullptr);
    }

    // A row inserted after a row that goes away in the same batch keeps its place.
    void insertAfterRemovedRow() {
        {
            ReportListModel::Batch batch(*model_);
            Insert(-1, 0);
            Insert(0, 1);
            Insert(1, 2);
        }
        {
            ReportListModel::Batch batch(*model_);
            Insert(1, 3);
            model_->Remove(model_->Find(ItemAt(1)));
            auto* pending = Insert(3, 4);
            model_->Remove(pending);
        }
        QCOMPARE(Keys(*model_), QStringList({"0", "3", "2"}));
    }

    // Only changed cells are announced, once per contiguous range, with their roles.
    void changesArePerRangeAndRole() {
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 0; i < 6; ++i) {
                Insert(i - 1, i);
            }
        }
        QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
        {
            ReportListModel::Batch batch(*model_);
            model_->SetText(model_->RowAt(1), 1, "x");
            model_->SetText(model_->RowAt(2), 1, "y");
            model_->SetText(model_->RowAt(4), 1, "v4");  // unchanged
            model_->SetBackground(model_->RowAt(5), Qt::red);
        }
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        QCOMPARE(changed[0][0].toModelIndex().column(), 1);
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>({Qt::DisplayRole}));
        QCOMPARE(changed[1][0].toModelIndex().row(), 5);
        // The text colour follows the background.
        QCOMPARE(changed[1][2].value<QList<int>>(),
                 QList<int>({Qt::BackgroundRole, Qt::ForegroundRole}));
        QCOMPARE(model_->data(model_->index(5, 0), Qt::BackgroundRole).value<QColor>(),
                 QColor(Qt::red));
    }

    // A row keeps an icon for each cell that has one, also beyond the two held inside the
    // row; setting a cell's icon again is no change, a null icon takes it away. A colour
    // set again is no change either, and an invalid one gives the list's own back.
    void cellIconsAndRowColours() {
        for (int c = 2; c < 5; ++c) {
            model_->AddColumn(QStringLiteral("C%1").arg(c), 20, Qt::AlignLeft);
        }
        {
            ReportListModel::Batch batch(*model_);
            Insert(-1, 0);
        }
        ReportListModel::Row* row = model_->RowAt(0);
        QPixmap red(8, 8), blue(8, 8);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        const QIcon first(red), second(blue);
        const auto decoration = [&](int column) {
            return model_->data(model_->index(0, column), Qt::DecorationRole).value<QIcon>();
        };
        QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
        {
            ReportListModel::Batch batch(*model_);
            for (int column : {4, 1, 3}) {
                model_->SetIcon(row, column, column == 3 ? second : first);
            }
        }
        QVERIFY(changed.count() > 0);
        const qsizetype set = changed.count();
        QCOMPARE(decoration(4).cacheKey(), first.cacheKey());
        QCOMPARE(decoration(1).cacheKey(), first.cacheKey());
        QCOMPARE(decoration(3).cacheKey(), second.cacheKey());
        QVERIFY(decoration(0).isNull() && decoration(2).isNull());
        {
            ReportListModel::Batch batch(*model_);
            model_->SetIcon(row, 3, second);   // the same again
            model_->SetIcon(row, 0, QIcon());  // none, as before
        }
        QCOMPARE(changed.count(), set);
        {
            ReportListModel::Batch batch(*model_);
            model_->SetIcon(row, 3, first);
            model_->SetIcon(row, 4, QIcon());
        }
        QVERIFY(changed.count() > set);
        QCOMPARE(decoration(3).cacheKey(), first.cacheKey());
        QVERIFY(decoration(4).isNull());
        QCOMPARE(decoration(1).cacheKey(), first.cacheKey());

        const auto back = [&] { return model_->data(model_->index(0, 0), Qt::BackgroundRole); };
        QVERIFY(!back().isValid());
        model_->SetBackground(row, QColor(10, 20, 30, 40));
        QCOMPARE(back().value<QColor>(), QColor(10, 20, 30, 40));
        const qsizetype before = changed.count();
        model_->SetBackground(row, QColor(10, 20, 30, 40));
        QCOMPARE(changed.count(), before);
        model_->SetBackground(row, QColor());
        QCOMPARE(changed.count(), before + 1);
        QVERIFY(!back().isValid());
    }

    // Text on the list's own backgrounds stays readable under a dark or a light theme; a
    // row's own text colour and plain rows keep theirs.
    void textContrastsWithTheListsBackgrounds() {
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 0; i < 4; ++i) {
                Insert(i - 1, i);
            }
        }
        {
            ReportListModel::Batch batch(*model_);
            model_->SetBackground(model_->RowAt(0), QColor(248, 224, 224));
            model_->SetBackground(model_->RowAt(1), QColor(30, 30, 40));
            model_->SetBackground(model_->RowAt(2), QColor(248, 224, 224));
            model_->SetTextColor(model_->RowAt(2), Qt::blue);
        }
        auto text = [this](int row) {
            return model_->data(model_->index(row, 0), Qt::ForegroundRole);
        };
        // Near-black on light rows, near-white on dark ones; a rule's own colour stays.
        QVERIFY(text(0).value<QColor>().lightness() < 64);
        QVERIFY(text(1).value<QColor>().lightness() > 192);
        QCOMPARE(text(2).value<QColor>(), QColor(Qt::blue));
        QVERIFY(!text(3).isValid());
        model_->SetGridColors(true, QColor(240, 235, 235), QColor(Qt::white));
        QVERIFY(text(3).value<QColor>().lightness() < 64);
    }

    // Many scattered changes in one batch are announced as one reset; the selected row
    // stays selected.
    void scatteredChangesBecomeOneReset() {
        CExtReportCtrl view;
        view.SetReportModel(model_.get());
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 0; i < 200; ++i) {
                Insert(i - 1, i);
            }
        }
        view.SetSelectionMark(101);
        QSignalSpy reset(model_.get(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 0; i < 200; i += 2) {
                model_->Remove(model_->Find(ItemAt(i)));
            }
        }
        QCOMPARE(reset.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(model_->RowCount(), 100);
        QCOMPARE(model_->RowAt(0)->texts[0], QString("1"));
        QCOMPARE(model_->RowAt(99)->texts[0], QString("199"));
        QCOMPARE(view.SelectionMark(), 50);  // "101"
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 1; i < 200; i += 2) {
                Insert(i, 200 + i);  // one new row after every row
            }
        }
        QCOMPARE(reset.count(), 2);
        QCOMPARE(model_->RowCount(), 200);
        QCOMPARE(model_->RowAt(0)->texts[0], QString("1"));
        QCOMPARE(model_->RowAt(1)->texts[0], QString("201"));
        QCOMPARE(model_->RowAt(199)->texts[0], QString("399"));
        QCOMPARE(model_->RowAt(view.SelectionMark())->texts[0], QString("101"));
    }

    // Parked rows leave the list like removed ones, as ranges or in one reset, and come
    // back with their texts where they are asked for, under the tag they were parked
    // with only.
    void parkedRowsComeBackWithTheirTexts_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("ranges") << 50;  // four rows: published as ranges
        QTest::newRow("reset") << 2;    // a hundred: one reset each way
    }
    void parkedRowsComeBackWithTheirTexts() {
        QFETCH(int, step);
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 0; i < 200; ++i) {
                Insert(i - 1, i);
            }
        }
        const QStringList all = Keys(*model_);
        std::vector<ReportListModel::Row*> parked;
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 1; i < 200; i += step) {
                parked.push_back(model_->Find(ItemAt(i)));
                model_->Park(parked.back(), static_cast<uint64_t>(i));
            }
        }
        QCOMPARE(model_->RowCount(), 200 - static_cast<int>(parked.size()));
        QCOMPARE(model_->ParkedCount(), parked.size());
        QCOMPARE(model_->Find(ItemAt(1)), nullptr);
        {
            ReportListModel::Batch batch(*model_);
            size_t k = 0;
            for (int i = 1; i < 200; i += step, ++k) {
                ReportListModel::Row* row =
                    model_->Unpark(ItemAt(i - 1), ItemAt(i), static_cast<uint64_t>(i));
                QCOMPARE(row, parked[k]);
            }
        }
        QCOMPARE(Keys(*model_), all);
        QCOMPARE(model_->RowAt(1)->texts[1], QString("v1"));
        QCOMPARE(model_->RowIndex(parked.back()), 200 - step + 1);
        QCOMPARE(model_->ParkedCount(), size_t{0});
    }

    // A parked row does not come back under another tag, after a new row for its owner,
    // after DropParked, or when it was parked and asked back within one batch (the
    // caller makes a new row then, which stays the only one).
    void parkedRowsThatMustNotComeBack() {
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 0; i < 4; ++i) {
                Insert(i - 1, i);
            }
        }
        {
            ReportListModel::Batch batch(*model_);
            for (int i = 1; i < 4; ++i) {
                model_->Park(model_->Find(ItemAt(i)), 7);
            }
        }
        QCOMPARE(model_->Unpark(ItemAt(0), ItemAt(1), 8), nullptr);  // another tag
        QCOMPARE(model_->Unpark(ItemAt(0), ItemAt(1), 7), nullptr);  // dropped by that
        Insert(0, 2);
        QCOMPARE(model_->Unpark(ItemAt(0), ItemAt(2), 7), nullptr);
        model_->DropParked(ItemAt(3));
        QCOMPARE(model_->Unpark(ItemAt(0), ItemAt(3), 7), nullptr);
        QCOMPARE(model_->ParkedCount(), size_t{0});
        {
            ReportListModel::Batch batch(*model_);
            model_->Park(model_->Find(ItemAt(2)), 7);
            QCOMPARE(model_->Unpark(ItemAt(0), ItemAt(2), 7), nullptr);
            Insert(0, 2);
        }
        QCOMPARE(Keys(*model_), QStringList({"0", "2"}));
        QCOMPARE(model_->ParkedCount(), size_t{0});
    }

    void gridColoursAlternateUnderOwnBackground() {
        {
            ReportListModel::Batch batch(*model_);
            Insert(-1, 0);
            Insert(0, 1);
            Insert(1, 2);
        }
        model_->SetGridColors(true, QColor(1, 1, 1), QColor(2, 2, 2));
        model_->SetBackground(model_->RowAt(2), QColor(9, 9, 9));
        auto back = [&](int row) {
            return model_->data(model_->index(row, 1), Qt::BackgroundRole).value<QColor>();
        };
        QCOMPARE(back(0), QColor(1, 1, 1));
        QCOMPARE(back(1), QColor(2, 2, 2));
        QCOMPARE(back(2), QColor(9, 9, 9));
    }

    void sortKeepsSelection() {
        CExtReportCtrl view;
        view.SetReportModel(model_.get());
        {
            ReportListModel::Batch batch(*model_);
            for (int key : {5, 3, 9, 1}) {
                Insert(-1, key);
            }
        }
        QCOMPARE(Keys(*model_), QStringList({"1", "9", "3", "5"}));
        view.SetSelectionMark(1);  // "9"
        model_->Sort([](const ReportListModel::Row& a, const ReportListModel::Row& b) {
            return a.texts[0].toInt() < b.texts[0].toInt();
        });
        QCOMPARE(Keys(*model_), QStringList({"1", "3", "5", "9"}));
        QCOMPARE(view.SelectionMark(), 3);
    }

    // The flag is set by the first click on a column, toggled by clicks on the same one,
    // set again by another column; a right click changes nothing.
    void headerClickDirectionFlag() {
        CExtReportCtrl view;
        view.SetReportModel(model_.get());
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy sort(&view, &CExtReportCtrl::SortRequested);
        QHeaderView* header = view.horizontalHeader();
        auto click = [&](int column, Qt::MouseButton button) {
            const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
            QTest::mouseClick(header->viewport(), button, {}, at);
        };
        click(0, Qt::LeftButton);
        QCOMPARE(view.SortDirectionFlag(), true);
        click(0, Qt::LeftButton);
        QCOMPARE(view.SortDirectionFlag(), false);
        click(0, Qt::RightButton);
        QCOMPARE(view.SortDirectionFlag(), false);
        click(1, Qt::LeftButton);
        QCOMPARE(view.SortDirectionFlag(), true);
        QCOMPARE(view.SortColumn(), 1);
        QCOMPARE(sort.count(), 3);
    }

    void columnState_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QList<int>>("widthsAfter");
        QTest::addColumn<QList<int>>("orderAfter");
        QTest::newRow("stored") << QList<int>{30, 120} << QList<int>{1, 0} << QList<int>{30, 120}
                                << QList<int>{1, 0};
        QTest::newRow("zero keeps")
            << QList<int>{0, 120} << QList<int>{} << QList<int>{40, 120} << QList<int>{0, 1};
        QTest::newRow("short widths")
            << QList<int>{55} << QList<int>{0} << QList<int>{55, 60} << QList<int>{0, 1};
        QTest::newRow("low 16 bits")
            << QList<int>{0x10000 + 70} << QList<int>{} << QList<int>{70, 60} << QList<int>{0, 1};
        QTest::newRow("not an arrangement")
            << QList<int>{} << QList<int>{1, 1} << QList<int>{40, 60} << QList<int>{0, 1};
        QTest::newRow("out of range")
            << QList<int>{} << QList<int>{7, 0} << QList<int>{40, 60} << QList<int>{0, 1};
    }

    void columnState() {
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, order);
        QFETCH(QList<int>, widthsAfter);
        QFETCH(QList<int>, orderAfter);
        CExtReportCtrl view;
        view.SetReportModel(model_.get());
        view.horizontalHeader()->setStretchLastSection(false);  // widths as stored
        view.ApplyColumnWidths(std::vector<int32_t>(widths.begin(), widths.end()));
        view.ApplyColumnOrder(std::vector<int32_t>(order.begin(), order.end()));
        const auto gotWidths = view.ColumnWidths();
        const auto gotOrder = view.ColumnOrder();
        QCOMPARE(QList<int>(gotWidths.begin(), gotWidths.end()), widthsAfter);
        QCOMPARE(QList<int>(gotOrder.begin(), gotOrder.end()), orderAfter);
    }

    void lockedColumnAndMoveToEnd() {
        model_->AddColumn("Third", 20, Qt::AlignCenter);
        CExtReportCtrl view;
        view.SetReportModel(model_.get());
        view.SetColumnLocked(0, true);
        QVERIFY(view.IsColumnLocked(0));
        QVERIFY(!view.IsColumnLocked(1));
        view.MoveColumnToEnd(0);
        QCOMPARE(view.ColumnOrder(), std::vector<int32_t>({2, 1, 0}));
    }

    // A cell whose text fits has no tool tip; one that is cut off offers its full text.
    void cutOffTextToolTip() {
        CExtReportCtrl view;
        view.SetReportModel(model_.get());
        {
            ReportListModel::Batch batch(*model_);
            Insert(-1, 1);
        }
        const QModelIndex cell = model_->index(0, 1);
        const int fits = view.fontMetrics().horizontalAdvance("v1") + 20;
        view.setColumnWidth(1, fits);
        QVERIFY(view.CutOffText(cell).isEmpty());
        model_->SetText(model_->RowAt(0), 1, QString(200, 'w'));
        QCOMPARE(view.CutOffText(cell), QString(79, 'w'));
    }

    // Text on a row with a colour of its own contrasts with that colour, whatever the
    // theme's text colour; a rule's own text colour is kept.
    void rowTextReadsOnItsBackground() {
        struct Case {
            const char* name;
            QColor background;
            bool dark;  // dark text expected
        };
        const Case cases[] = {
            {"light new-row green", QColor(224, 240, 224), true},
            {"light closed-row red", QColor(248, 224, 224), true},
            {"white grid", QColor(255, 255, 255), true},
            {"dark blue", QColor(20, 30, 90), false},
            {"black", QColor(0, 0, 0), false},
        };
        ReportListModel::Row* row = nullptr;
        {
            ReportListModel::Batch batch(*model_);
            row = Insert(-1, 1);
        }
        for (const Case& c : cases) {
            model_->SetBackground(row, c.background);
            const QColor text = model_->index(0, 1).data(Qt::ForegroundRole).value<QColor>();
            QVERIFY2(text.isValid(), c.name);
            QVERIFY2((text.lightness() < 80) == c.dark, c.name);
        }
        model_->SetBackground(row, QColor());
        QVERIFY(!model_->index(0, 0).data(Qt::ForegroundRole).isValid());
        // Grid colours are backgrounds as well.
        model_->SetGridColors(true, QColor(240, 235, 235), QColor(30, 30, 30));
        {
            ReportListModel::Batch batch(*model_);
            Insert(1, 2);
        }
        QVERIFY(model_->index(0, 0).data(Qt::ForegroundRole).value<QColor>().lightness() < 80);
        QVERIFY(model_->index(1, 0).data(Qt::ForegroundRole).value<QColor>().lightness() > 170);
        model_->SetTextColor(row, QColor(Qt::red));
        QCOMPARE(model_->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    }

    // The last column takes the room left of the list; that width is not its own, so it
    // is stored as 0 (its default at the next start). A last column that does not reach
    // the edge keeps its width.
    void lastColumnStretches() {
        CExtReportCtrl view;
        view.SetReportModel(model_.get());
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QHeaderView* header = view.horizontalHeader();
        QCOMPARE(header->sectionPosition(1) + header->sectionSize(1), header->viewport()->width());
        QCOMPARE(view.ColumnWidths(), (std::vector<int32_t>{40, 0}));
        view.setColumnWidth(0, 600);
        QCOMPARE(view.ColumnWidths(), (std::vector<int32_t>{600, header->sectionSize(1)}));
        QVERIFY(view.ColumnWidths()[1] > 0);
    }
};

QTEST_MAIN(ReportControlTest)
#include "ReportControlTest.moc"
