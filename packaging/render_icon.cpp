// Renders the application icon's SVG to a PNG at build time, so that the repository holds one
// drawing and no image files. It understands the few elements the icon uses (rect and circle
// with plain attributes) and refuses anything else rather than drawing a different picture.
//
// Usage: fiscal-render-icon INPUT.svg OUTPUT.png SIZE

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "fiscal-render-icon: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return fail(QStringLiteral("usage: fiscal-render-icon INPUT.svg OUTPUT.png SIZE"));
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    bool sizeOk = false;
    const int size = QString::fromLocal8Bit(argv[3]).toInt(&sizeOk);
    if (!sizeOk || size <= 0)
        return fail(QStringLiteral("bad size"));

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + input);

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QXmlStreamReader xml(&file);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attr = [&xml](const char *name) {
            return xml.attributes().value(QLatin1String(name)).toDouble();
        };
        const QStringView name = xml.name();
        if (name == QLatin1String("svg")) {
            // Everything is drawn in the 256-unit box of the drawing, scaled to the output.
            const QStringList box =
                xml.attributes().value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
            if (box.size() != 4)
                return fail(QStringLiteral("the svg element needs a viewBox"));
            painter.scale(size / box.at(2).toDouble(), size / box.at(3).toDouble());
            painter.translate(-box.at(0).toDouble(), -box.at(1).toDouble());
            sawRoot = true;
            continue;
        }
        const QColor colour(xml.attributes().value(QLatin1String("fill")).toString());
        if (!colour.isValid())
            return fail(QStringLiteral("element without a plain fill colour: ") + name.toString());
        QPainterPath path;
        if (name == QLatin1String("rect")) {
            const double r = attr("rx");
            path.addRoundedRect(QRectF(attr("x"), attr("y"), attr("width"), attr("height")), r, r);
        } else if (name == QLatin1String("circle")) {
            const double r = attr("r");
            path.addEllipse(QPointF(attr("cx"), attr("cy")), r, r);
        } else {
            return fail(QStringLiteral("unsupported element: ") + name.toString());
        }
        painter.fillPath(path, colour);
    }
    if (xml.hasError())
        return fail(xml.errorString());
    if (!sawRoot)
        return fail(QStringLiteral("no svg element"));
    painter.end();

    if (!image.save(output, "PNG"))
        return fail(QStringLiteral("cannot write ") + output);
    return 0;
}
