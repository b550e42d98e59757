// Build-time helper of tools/make-pictures.sh: scales a picture down to the width it is shown
// at, the height following with the aspect kept (rounded down), and writes it as PNG.
//   shown-picture SOURCE.png WIDTH OUT.png
// The scaling is the toolkit's smooth one over premultiplied pixels, the same the window did at
// every start when it carried the full picture, so the window shows the same pixels while
// decoding a picture a hundred times smaller.
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE.png WIDTH OUT.png\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    bool isNumber = false;
    const int width = QString::fromLocal8Bit(argv[2]).toInt(&isNumber);
    QImageReader reader(source, "png");
    QImage picture = reader.read();
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[1],
                     reader.errorString().toLocal8Bit().constData());
        return 1;
    }
    if (!isNumber || width <= 0 || width > picture.width()) {
        std::fprintf(stderr, "%s: width %s is not between 1 and the picture's %d\n", argv[0], argv[2],
                     picture.width());
        return 2;
    }
    const int height = picture.height() * width / picture.width();
    // Premultiplied first, as a pixmap with alpha is, so transparent pixels lend no colour.
    if (picture.hasAlphaChannel()) {
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    const QImage shown = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImageWriter writer(out, "png");
    if (!writer.write(shown)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[3],
                     writer.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
