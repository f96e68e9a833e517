// Renders the application icon (SVG) to the PNG sizes of the desktop's icon theme:
//     rv-render-icon ICON.svg OUTDIR SIZE...
// writes OUTDIR/SIZExSIZE/apps/reri-vistrel.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    // The offscreen platform is set before QGuiApplication exists, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Usage errors and bad sizes exit with 2, while read and write failures exit with 1.
    if (argc < 4) {
        std::fprintf(stderr, "usage: rv-render-icon ICON.svg OUTDIR SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "rv-render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        // toInt gives 0 for text that is not a number, so "abc" fails the size <= 0 check.
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "rv-render-icon: bad size %s\n", argv[i]);
            return 2;
        }
        // The transparent fill keeps any area the SVG leaves unpainted transparent in the PNG.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting is ended before the image is saved.
        painter.end();
        // %2 appears twice, so OUTDIR "out" with size 48 gives "out/48x48/apps".
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        // mkpath also creates the missing parent folders.
        if (!QDir().mkpath(folder) || !image.save(folder + QStringLiteral("/reri-vistrel.png"))) {
            std::fprintf(stderr, "rv-render-icon: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
