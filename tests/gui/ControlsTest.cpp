#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <set>

#include "gui/app/SignalWatcher.h"
#include "gui/controls/CExtEditBtn.h"
#include "gui/controls/CExtIconCache.h"
#include "gui/controls/CExtListBox.h"
#include "gui/controls/FlagCache.h"
#include "gui/controls/ThemeManager.h"

#include <csignal>

namespace {

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QString WritePng(const QString& path, QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(path);
    return path;
}

}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    // The icon of an executable is the one of the desktop entry that launches it, found
    // by its resolved path or its bare name, also behind "env" and quotes.
    void executableIconsFromDesktopEntries() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString apps = dir.filePath("applications");
        QDir().mkpath(apps);
        const QString red = WritePng(dir.filePath("red.png"), Qt::red);
        const QString blue = WritePng(dir.filePath("blue.png"), Qt::blue);
        WriteFile(apps + "/true.desktop",
                  "[Desktop Entry]\nName=True\nExec=env LANG=C \"/bin/true\" %U\nIcon=" +
                      red.toUtf8() + "\n[Desktop Action x]\nIcon=" + blue.toUtf8() + "\n");
        WriteFile(apps + "/tool.desktop",
                  "[Desktop Entry]\nExec=my-own-tool --flag\nIcon=" + blue.toUtf8() + "\n");
        WriteFile(apps + "/broken.desktop", "no group at all\nExec=\nIcon=\n");

        CExtIconCache cache({apps});
        const QString truePath = QFileInfo("/bin/true").canonicalFilePath();
        const QIcon trueIcon = cache.Icon(truePath);
        QCOMPARE(trueIcon.pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
        // Same path: the cached icon.
        QCOMPARE(cache.Icon(truePath).cacheKey(), trueIcon.cacheKey());
        // Not on PATH: found by its bare name.
        QCOMPARE(cache.Icon("/opt/x/my-own-tool").pixmap(16).toImage().pixelColor(8, 8),
                 QColor(Qt::blue));
        // Unknown executables and PID 0 get the generic icon.
        QCOMPARE(cache.Icon("/usr/bin/no-such-program").cacheKey(), cache.GenericIcon().cacheKey());
        QCOMPARE(cache.Icon(QString()).cacheKey(), cache.GenericIcon().cacheKey());
        QVERIFY(!cache.GenericIcon().isNull());
    }

    void flagIcons() {
        QTemporaryDir dir;
        WritePng(dir.filePath("de.png"), Qt::black);
        WritePng(dir.filePath("secret.png"), Qt::black);
        FlagCache flags(dir.path());
        QVERIFY(!flags.FlagIcon("DE").isNull());
        QVERIFY(!flags.FlagIcon("de").isNull());
        QVERIFY(flags.FlagIcon("").isNull());
        QVERIFY(flags.FlagIcon("fr").isNull());
        QVERIFY(flags.FlagIcon("../secret").isNull());
        QVERIFY(flags.FlagIcon("se").isNull());
        // A white flag still reads as a flag on a white row: a thin grey outline around
        // the flag (4:3 in the square icon) and the flag's own colour inside.
        WritePng(dir.filePath("jp.png"), Qt::white);
        const QImage jp = flags.FlagIcon("jp").pixmap(16).toImage();
        const QColor edge = jp.pixelColor(0, 8);
        QVERIFY(edge.alpha() > 128 && edge.lightness() < 200);
        QCOMPARE(jp.pixelColor(8, 8), QColor(Qt::white));
        QCOMPARE(jp.pixelColor(8, 0).alpha(), 0);
    }

    // A program installed while the list runs gets its own icon: the desktop entries are
    // read again when an application folder changes.
    void desktopEntriesFollowTheFolders() {
        QTemporaryDir dir;
        const QString apps = dir.filePath("applications");
        QVERIFY(QDir().mkpath(apps));
        CExtIconCache cache({apps});
        int changes = 0;
        cache.SetChangedCallback([&changes] { ++changes; });
        const QString tool = "/opt/late/late-tool";
        QCOMPARE(cache.Icon(tool).cacheKey(), cache.GenericIcon().cacheKey());
        const QString red = WritePng(dir.filePath("red.png"), Qt::red);
        WriteFile(apps + "/late.desktop",
                  "[Desktop Entry]\nExec=" + tool.toUtf8() + "\nIcon=" + red.toUtf8() + "\n");
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 10000);
        QCOMPARE(cache.Icon(tool).pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    }

    // Only the user's toggles are reported; separators cannot be checked.
    void checkListBox() {
        CExtListBox list;
        const int first = list.AddString("one");
        const int separator = list.AddSeparator();
        const int last = list.AddString("two");
        QSignalSpy checked(&list, &CExtListBox::ItemChecked);
        list.SetChecked(first, true);
        QVERIFY(list.IsChecked(first));
        QCOMPARE(checked.count(), 0);
        list.item(last)->setCheckState(Qt::Checked);  // what a click does
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked[0][0].toInt(), last);
        list.SetChecked(separator, true);
        QVERIFY(!list.IsChecked(separator));
        QVERIFY(list.IsSeparator(separator));
        list.SetStar(last, true);
        QVERIFY(list.HasStar(last));
    }

    // "Theme" 0 and 3 are Fusion light, 1 the platform's own style, 2 Fusion dark; other
    // values are treated as 3.
    void themes() {
        const QString platform = QApplication::style()->name();
        ThemeManager::Init();
        for (int theme : {0, 3, 7}) {
            ThemeManager::Apply(theme);
            QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
            QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 128);
        }
        ThemeManager::Apply(2);
        // Fusion under a style of the program's own that only draws clearer check boxes.
        const auto* dark = qobject_cast<QProxyStyle*>(QApplication::style());
        QVERIFY(dark && dark->baseStyle());
        QCOMPARE(dark->baseStyle()->name().toLower(), QString("fusion"));
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
        ThemeManager::Apply(1);
        QCOMPARE(QApplication::style()->name(), platform);
    }

    // The "..." of an edit-with-button field is a button that can be seen: a face with the
    // dots on it inside the field's right end, square to its height, in every theme; the
    // text stops before it, and a click asks the owner to choose.
    void editButtonIsDrawn() {
        for (int theme : {0, 1, 2}) {
            ThemeManager::Apply(theme);
            CExtEditBtn edit;
            edit.resize(220, edit.sizeHint().height());
            edit.show();
            QVERIFY(QTest::qWaitForWindowExposed(&edit));
            const auto buttons = edit.findChildren<QToolButton*>();
            QCOMPARE(buttons.size(), 1);
            QToolButton* button = buttons.front();
            QVERIFY(button->isVisible());
            const QRect face = button->geometry();
            QVERIFY2(edit.rect().contains(face), qPrintable(QString::number(theme)));
            QVERIFY(face.right() >= edit.width() - 4);
            QVERIFY(face.width() >= edit.height() / 2);
            // Drawn: the face holds more than the field's own background (its dots, its
            // border); a text-only action in a line edit painted nothing there.
            const QImage image = edit.grab().toImage();
            std::set<QRgb> colours;
            const QRect inside = face.adjusted(2, 2, -2, -2);
            const QRgb base = edit.palette().color(QPalette::Base).rgb();
            int differing = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    colours.insert(pixel);
                    differing += pixel != base ? 1 : 0;
                }
            }
            QVERIFY2(colours.size() >= 2 && differing > inside.width() * inside.height() / 10,
                     qPrintable(QStringLiteral("theme %1: %2 colours, %3 pixels drawn")
                                    .arg(theme)
                                    .arg(colours.size())
                                    .arg(differing)));
            QSignalSpy select(&edit, &CExtEditBtn::SelectRequested);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(select.count(), 1);
            // The text area stops before the button.
            QVERIFY(edit.textMargins().right() >= face.width());
        }
        ThemeManager::Apply(0);
    }

    // SIGTERM reaches the GUI thread as a signal instead of ending the process; SIGINT and
    // SIGHUP are caught the same way. (A second one ends the process at once: tested on a
    // child in TrayExitTest.)
    void terminationSignalBecomesQtSignal() {
        SignalWatcher watcher;
        QVERIFY(watcher.IsActive());
        struct sigaction term {};
        ::sigaction(SIGTERM, nullptr, &term);
        for (int number : {SIGINT, SIGHUP}) {
            struct sigaction other {};
            ::sigaction(number, nullptr, &other);
            QVERIFY(other.sa_handler == term.sa_handler);
            QVERIFY(other.sa_handler != SIG_DFL && other.sa_handler != SIG_IGN);
        }
        QSignalSpy spy(&watcher, &SignalWatcher::TerminationRequested);
        ::raise(SIGTERM);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy[0][0].toInt(), SIGTERM);
    }
};

QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
