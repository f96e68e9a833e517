/*
 * Exercises the connection notice popup: one record per connection id, paging among records,
 * closing that empties them, and placement beside the taskbar. It also checks the text
 * CConnectNotifyPage::Details builds line by line, and that outside text is shown literally.
 * Finally it checks that WindowRuleSide starts one sound per pass and routes rule messages into
 * the popup it was given.
 */
#include <QPlainTextEdit>
#include <QTest>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/rules/MonitorRule.h"
#include "gui/controls/GuiText.h"
#include "gui/rules/CConnectNotifyPage.h"
#include "gui/rules/CNotifyPage.h"
#include "gui/rules/WindowRuleSide.h"

namespace {

// A TCP connection with IPv6 ends; id keys the popup's record, and the state defaults to
// established.
ConnectionEntry Entry(int32_t id, int32_t state = platform::kStateEstablished) {
    ConnectionEntry e;
    e.id = id;
    e.protocol = ConnectionEntry::kTcp;
    ParseAddress("2001:db8::1", e.localAddr);
    ParseAddress("2001:db8::2", e.remoteAddr);
    e.localPort = HostPortToNet(5000);
    e.remotePort = HostPortToNet(443);
    e.state = state;
    e.processName = "curl";
    e.countryName = "Germany";
    return e;
}

}  // namespace

class NotifyPageTest : public QObject {
    Q_OBJECT

private slots:
    void recordsArePerConnectionAndRefreshedInPlace() {
        CNotifyPage popup;
        QVERIFY(!popup.isVisible());
        // Two messages for id 1 make one record, and the shown text keeps the first message.
        popup.AddMessage(Entry(1), "first rule");
        popup.AddMessage(Entry(1), "second rule");
        QCOMPARE(popup.Count(), 1);
        QVERIFY(popup.isVisible());
        QVERIFY(popup.ShownText().endsWith("\n\r\nfirst rule") ||
                popup.ShownText().endsWith("\nfirst rule"));
        QVERIFY(popup.ShownText().contains("ESTABLISHED"));
        // A new state for the same id refreshes the record in place: the state text changes, while
        // the count and the first message stay.
        popup.AddMessage(Entry(1, platform::kStateCloseWait), "other");
        QCOMPARE(popup.Count(), 1);
        QVERIFY(popup.ShownText().contains("CLOSE_WAIT"));
        QVERIFY(popup.ShownText().contains("first rule"));
        // The popup must appear without taking focus and stay above other windows.
        QVERIFY(popup.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(popup.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    }

    void pagingAndClosing() {
        CNotifyPage popup;
        for (int id = 1; id <= 3; ++id) {
            popup.AddMessage(Entry(id), "m" + std::to_string(id));
        }
        QCOMPARE(popup.PagerText(), QString("1/3"));
        QVERIFY(popup.ShownText().endsWith("m1"));
        // Page(1) moves to the second record, and Page(5) and Page(-2) are out of range, leaving
        // the pager at 2/3.
        popup.Page(1);
        QCOMPARE(popup.PagerText(), QString("2/3"));
        QVERIFY(popup.ShownText().endsWith("m2"));
        popup.Page(5);
        popup.Page(-2);
        QCOMPARE(popup.PagerText(), QString("2/3"));
        // Closing empties the records, so the next message starts again at 1/1.
        popup.close();
        QVERIFY(!popup.isVisible());
        QCOMPARE(popup.Count(), 0);
        popup.AddMessage(Entry(9), "again");
        QCOMPARE(popup.PagerText(), QString("1/1"));
    }

    void detailsText() {
        // Lines are CRLF-separated: process, local and remote endpoints as address : port,
        // country, state, a blank line, then the message.
        const QString v6 = CConnectNotifyPage::Details(Entry(1), "hello", true);
        QCOMPARE(v6, QString("curl\r\n2001:db8::1 : 5000\r\n2001:db8::2 : 443\r\nGermany\r\n"
                             "ESTABLISHED\r\n\r\nhello"));
        // A listening socket with the flag false shows only its local endpoint and its state.
        ConnectionEntry listen = Entry(2, platform::kStateListen);
        QCOMPARE(CConnectNotifyPage::Details(listen, "", false),
                 QString("2001:db8::1 : 5000\r\nLISTEN\r\n"));
        // A gone connection's state is said in the notice's language, like its other
        // missing facts.
        ConnectionEntry gone = Entry(4, 0);
        QVERIFY(CConnectNotifyPage::Details(gone, "", false)
                    .endsWith(Tr(IDS_NOT_AVAILABLE) + QStringLiteral("\r\n")));
        // Outside text is shown as it is, never as markup.
        ConnectionEntry hostile = Entry(3);
        hostile.processName = "<b>x</b>&amp;";
        // Markup in the process name and the message must appear as literal characters.
        CConnectNotifyPage page;
        page.Fill(hostile, "<i>m</i>", true);
        QVERIFY(page.Text().startsWith("<b>x</b>&amp;"));
        QVERIFY(page.Text().endsWith("<i>m</i>"));
    }

    void corners() {
        // A 200x100 popup on a 1000x800 screen, placed in the corner where the available area
        // meets the taskbar. Taskbar right: available width 950, so x = 950 - 200 = 750 and y =
        // 800 - 100 = 700. Taskbar top: y is the available top, 40. With no taskbar the origin is
        // returned.
        const QRect screen(0, 0, 1000, 800);
        const QSize size(200, 100);
        struct Case {
            const char* what;
            QRect available;
            QPoint corner;
        };
        const Case cases[] = {
            {"taskbar left", QRect(50, 0, 950, 800), QPoint(50, 700)},
            {"taskbar right", QRect(0, 0, 950, 800), QPoint(750, 700)},
            {"taskbar top", QRect(0, 40, 1000, 760), QPoint(800, 40)},
            {"taskbar bottom", QRect(0, 0, 1000, 760), QPoint(800, 660)},
            {"none", QRect(0, 0, 1000, 800), QPoint(0, 0)},
        };
        for (const Case& c : cases) {
            QCOMPARE(CNotifyPage::Corner(screen, c.available, size), c.corner);
        }
    }

    void soundPlaysOncePerPassAndMessagesGoToThePopup() {
        CNotifyPage popup;
        WindowRuleSide side;
        side.SetPopup(&popup);
        // A thousand requests in one pass start only one sound.
        for (int i = 0; i < 1000; ++i) {
            side.PlaySound();
        }
        QCOMPARE(side.SoundsStarted(), 1);
        QVERIFY(side.SoundFile().endsWith("beep.wav"));
        MonitorRule rule("r", true);
        rule.Message = "seen";
        // The rule's message goes to the popup given by SetPopup.
        side.ShowMessage(Entry(4), rule);
        QCOMPARE(popup.Count(), 1);
    }
};

// Builds main and runs every private slot as a test.
QTEST_MAIN(NotifyPageTest)
#include "NotifyPageTest.moc"
