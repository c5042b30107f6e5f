// Renders the application icon's SVG to a PNG at build time, so that the repository holds one
// drawing and no image files. It understands the few elements the icon uses (rect and circle
// with plain attributes) and refuses anything else rather than drawing a different picture.
// An output named *.ico gets a Windows icon instead, for the program file and its installer:
// the drawing at 16, 24, 32 and 48 pixels as plain bitmaps and at SIZE as PNG.
//
// Usage: fiscal-render-icon INPUT.svg OUTPUT.png|OUTPUT.ico SIZE

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QXmlStreamReader>
#include <QtEndian>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "fiscal-render-icon: %s\n", qPrintable(message));
    return 1;
}

// The drawing at size x size, or a null image with the reason.
QImage render(const QByteArray &svg, int size, QString &error)
{
    const auto fail = [&error](const QString &message) {
        error = message;
        return QImage();
    };
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QXmlStreamReader xml(svg);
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
    return image;
}

void appendLittle16(QByteArray &bytes, quint16 value)
{
    const quint16 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char *>(&little), 2);
}

void appendLittle32(QByteArray &bytes, quint32 value)
{
    const quint32 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char *>(&little), 4);
}

// An icon entry's image as a Windows bitmap: the header, the colours bottom-up (BGRA) and the
// transparency mask, which the alpha channel makes all zeroes.
QByteArray bitmapEntry(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    QByteArray bytes;
    appendLittle32(bytes, 40);
    appendLittle32(bytes, quint32(size));
    appendLittle32(bytes, quint32(size * 2)); // the colours and the mask
    appendLittle16(bytes, 1);
    appendLittle16(bytes, 32);
    for (int i = 0; i < 6; ++i)
        appendLittle32(bytes, 0);
    for (int y = size - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            bytes.append(char(qBlue(row[x])));
            bytes.append(char(qGreen(row[x])));
            bytes.append(char(qRed(row[x])));
            bytes.append(char(qAlpha(row[x])));
        }
    }
    const int maskRow = ((size + 31) / 32) * 4;
    bytes.append(QByteArray(qsizetype(maskRow) * size, '\0'));
    return bytes;
}

QByteArray pngEntry(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The icon file: its header, one directory entry per size, then the images.
QByteArray iconFile(const QList<QImage> &images)
{
    QList<QByteArray> entries;
    for (const QImage &image : images)
        entries.append(image.width() >= 256 ? pngEntry(image) : bitmapEntry(image));
    QByteArray bytes;
    appendLittle16(bytes, 0);
    appendLittle16(bytes, 1);
    appendLittle16(bytes, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        bytes.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        bytes.append(char(size >= 256 ? 0 : size));
        bytes.append('\0');
        bytes.append('\0');
        appendLittle16(bytes, 1);
        appendLittle16(bytes, 32);
        appendLittle32(bytes, quint32(entries[i].size()));
        appendLittle32(bytes, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &entry : entries)
        bytes += entry;
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return fail(
            QStringLiteral("usage: fiscal-render-icon INPUT.svg OUTPUT.png|OUTPUT.ico SIZE"));
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    bool sizeOk = false;
    const int size = QString::fromLocal8Bit(argv[3]).toInt(&sizeOk);
    if (!sizeOk || size <= 0)
        return fail(QStringLiteral("bad size"));

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + input);
    const QByteArray svg = file.readAll();

    QString error;
    if (output.endsWith(QLatin1String(".ico"))) {
        QList<QImage> images;
        QList<int> sizes;
        for (const int small : {16, 24, 32, 48}) {
            if (small < size)
                sizes.append(small);
        }
        sizes.append(size);
        for (const int each : sizes) {
            images.append(render(svg, each, error));
            if (images.last().isNull())
                return fail(error);
        }
        QFile icon(output);
        const QByteArray bytes = iconFile(images);
        if (!icon.open(QIODevice::WriteOnly) || icon.write(bytes) != bytes.size())
            return fail(QStringLiteral("cannot write ") + output);
        return 0;
    }
    const QImage image = render(svg, size, error);
    if (image.isNull())
        return fail(error);
    if (!image.save(output, "PNG"))
        return fail(QStringLiteral("cannot write ") + output);
    return 0;
}
