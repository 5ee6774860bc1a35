// plexa_icons: renders the app's tile as the desktop icons the package installs.
//
//   plexa_icons <folder> <icon name> <size>...
//
// writes <folder>/<size>x<size>/apps/<icon name>.png for every size and
// <folder>/scalable/apps/<icon name>.svg, laid out as the hicolor theme is. The shapes are those
// the app paints in its header (Shell/brand_tile), the letter taken as its outline so that the SVG
// needs no font.
#include "Shell/brand_tile.hpp"
#include "files/named/named_places.hpp"
#include "files/whole/whole_file.hpp"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

namespace {

// The tile is laid out in these units; each picture is scaled from them.
constexpr double kSide = 256;
// The header's tile has a corner of 7 in 26.
constexpr double kRadius = kSide * 7 / 26;

// Always formats three decimals before stripping, so the zeros removed are decimals only: 256
// becomes "256.000" and then "256", while 12.5 becomes "12.500" and then "12.5".
QString number(double value) { return QString::number(value, 'f', 3).remove(QRegularExpression("\\.?0+$")); }

// Translates the path element by element into absolute SVG commands. Qt stores a cubic curve as
// one CurveToElement and two CurveToDataElements, so the element order must be kept for the points
// to land behind the right command.
QString svgPath(const QPainterPath& path) {
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QString point = number(element.x) + ' ' + number(element.y);
        switch (element.type) {
            case QPainterPath::MoveToElement:
                // Closes the previous outline before a new one starts. The first move has nothing
                // to close, and the last outline gets its Z at the return.
                if (!data.isEmpty()) data += QStringLiteral("Z ");
                data += QStringLiteral("M ") + point + ' ';
                break;
            case QPainterPath::LineToElement:
                data += QStringLiteral("L ") + point + ' ';
                break;
            case QPainterPath::CurveToElement:
                data += QStringLiteral("C ") + point + ' ';
                break;
            case QPainterPath::CurveToDataElement:
                // No command letter here: these two points complete the C begun by the element
                // before, giving "C x1 y1 x2 y2 x y".
                data += point + ' ';
                break;
        }
    }
    return data + 'Z';
}

// The rule is written out because the defaults differ: QPainterPath starts as odd-even, SVG as
// nonzero. With the wrong one, holes in an outline could come out filled.
QString fillRule(const QPainterPath& path) {
    return path.fillRule() == Qt::OddEvenFill ? QStringLiteral("evenodd") : QStringLiteral("nonzero");
}

// Builds the same picture as picture() does: a diagonal gradient on the tile with the white letter
// on top. Colours, gradient corners and drawing order must be changed in both, or the SVG and the
// PNGs drift apart. All values go into one arg() call, so inserted text is not searched for
// placeholders again.
QString svgText(const plexa::shell::BrandMark& mark) {
    const QString side = number(kSide);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n"
               "  <defs>\n"
               "    <linearGradient id=\"fill\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"%1\" y2=\"%1\">\n"
               "      <stop offset=\"0\" stop-color=\"%2\"/>\n"
               "      <stop offset=\"1\" stop-color=\"%3\"/>\n"
               "    </linearGradient>\n"
               "  </defs>\n"
               "  <path fill=\"url(#fill)\" fill-rule=\"%4\" d=\"%5\"/>\n"
               "  <path fill=\"#ffffff\" fill-rule=\"%6\" d=\"%7\"/>\n"
               "</svg>\n")
        .arg(side, mark.from.name(), mark.to.name(), fillRule(mark.tile), svgPath(mark.tile), fillRule(mark.letter),
             svgPath(mark.letter));
}

QImage picture(const plexa::shell::BrandMark& mark, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared first; what the tile leaves
    // uncovered stays transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on, drawing uses tile units. For size 64 the factor is 64 / 256 = 0.25, and the
    // gradient below, given in the same units, shrinks along with the shapes.
    painter.scale(size / kSide, size / kSide);
    QLinearGradient fill(0, 0, kSide, kSide);
    fill.setColorAt(0, mark.from);
    fill.setColorAt(1, mark.to);
    painter.fillPath(mark.tile, fill);
    painter.fillPath(mark.letter, Qt::white);
    return image;
}

// Turns any standard exception from the path or file work into false, so that main can report the
// path and choose the exit code.
bool write(const QString& path, const QByteArray& bytes) {
    try {
        // Made absolute first, so that parent_path() names a folder even when the path given was a
        // bare file name.
        const std::filesystem::path file = QFileInfo(path).absoluteFilePath().toStdString();
        quorvex::write_whole(quorvex::open_named_folder(file.parent_path(), {.make = true}), file.filename(),
                             quorvex::ByteView(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // Four means the program name, folder, icon name and at least one size. Exit code 2 stands for
    // bad arguments, 1 for a picture that could not be written.
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: plexa_icons <folder> <icon name> <size>...\n");
        return 2;
    }
    const QDir folder(arguments[1]);
    const QString name = arguments[2];
    const plexa::shell::BrandMark mark = plexa::shell::brandMark(kSide, kRadius);
    for (const QString& text : arguments.mid(3)) {
        bool isNumber = false;
        const int size = text.toInt(&isNumber);
        // "48" passes; "0", "48px" and "2048" are refused. Sizes are checked as they come up, so
        // icons written for earlier arguments stay in place when a later one is refused.
        if (!isNumber || size <= 0 || size > 1024) {
            std::fprintf(stderr, "plexa_icons: not an icon size: %s\n", qPrintable(text));
            return 2;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The first arg() fills both %1, giving "48x48/apps/..." for 48. The name goes in last, so
        // a percent sign in it is not taken for a placeholder.
        const QString path = folder.filePath(QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(name));
        // The PNG is encoded in memory first; if that fails, write() is not called and no file is
        // touched.
        if (!picture(mark, size).save(&buffer, "PNG") || !write(path, png)) {
            std::fprintf(stderr, "plexa_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString svg = folder.filePath(QStringLiteral("scalable/apps/%1.svg").arg(name));
    if (!write(svg, svgText(mark).toUtf8())) {
        std::fprintf(stderr, "plexa_icons: cannot write %s\n", qPrintable(svg));
        return 1;
    }
    return 0;
}
