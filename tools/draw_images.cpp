// Draws the installer's embedded pictures into a folder (resources/images):
// check-box and radio-button indicators, the no-connection picture and the icon sheet
// (14 round flags, a folder, five blank tiles; 32 x 32 tiles on a 320 x 64 sheet).
//   QT_QPA_PLATFORM=offscreen draw_images OUTDIR
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

const QColor Accent(192, 81, 0);
const QColor Frame(215, 215, 215);
const QColor Well(58, 58, 58);
const int IndicatorSize = 20;
const int Tile = 32;

// A new QImage holds random memory until it is filled; whatever the drawing does not cover has to
// be transparent.
QImage NewImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A render hint belongs to one painter, so each new painter needs this call, including the one
// that draws a flag on its own square.
void Smooth(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
}

QImage CheckBox(bool checked)
{
    QImage image = NewImage(IndicatorSize, IndicatorSize);
    QPainter p(&image);
    Smooth(p);
    p.setPen(QPen(checked ? Accent.lighter(130) : Frame, 1.5));
    p.setBrush(checked ? Accent : Well);
    // The pen is centred on the outline, so 0.75 of its 1.5 lies outside: the box covers 0.75 to
    // 19.25 and stays within the 20 pixels.
    p.drawRoundedRect(QRectF(1.5, 1.5, 17, 17), 3.5, 3.5);
    if (checked) {
        QPen tick(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        // With a brush, drawPath() would also fill the triangle between the ends of the open tick.
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(5.5, 10.5);
        path.lineTo(8.8, 13.8);
        path.lineTo(14.8, 6.5);
        p.drawPath(path);
    }
    return image;
}

QImage Radio(bool checked)
{
    QImage image = NewImage(IndicatorSize, IndicatorSize);
    QPainter p(&image);
    Smooth(p);
    p.setPen(QPen(checked ? Accent.lighter(130) : Frame, 1.5));
    // The ground stays dark even when checked, unlike the check box, so that the dot stands out
    // from it.
    p.setBrush(Well);
    p.drawEllipse(QRectF(1.5, 1.5, 17, 17));
    if (checked) {
        // Without a pen the dot is exactly 10 wide, which leaves a dark ring of 2.75 between it
        // and the frame.
        p.setPen(Qt::NoPen);
        p.setBrush(Accent);
        p.drawEllipse(QRectF(5, 5, 10, 10));
    }
    return image;
}

QImage NoInternet()
{
    QImage image = NewImage(64, 64);
    QPainter p(&image);
    Smooth(p);
    const QRectF globe(8, 8, 48, 48);
    p.setPen(QPen(QColor(220, 220, 220), 2.5));
    p.setBrush(QColor(60, 90, 130));
    p.drawEllipse(globe);
    // The brush stays off from here on, so the meridian and the red ring below do not paint over
    // the globe.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(22, 8, 20, 48));
    p.drawLine(QPointF(32, 8), QPointF(32, 56));
    p.drawLine(QPointF(8, 32), QPointF(56, 32));
    // At 12 above or below the centre, a circle of radius 24 is about 20.8 wide to each side, so
    // lines from 12 to 52 end just inside the globe.
    p.drawLine(QPointF(12, 20), QPointF(52, 20));
    p.drawLine(QPointF(12, 44), QPointF(52, 44));
    QPen slash(QColor(215, 40, 40), 6, Qt::SolidLine, Qt::RoundCap);
    p.setPen(slash);
    // The 6 wide pen takes the ring from 2 to 62, inside the 64 pixels. The ends of the slash lie
    // about 26 from the centre and the middle of the ring at 27, so the two join. Both come last,
    // to lie over the globe.
    p.drawEllipse(QRectF(5, 5, 54, 54));
    p.drawLine(QPointF(13.5, 13.5), QPointF(50.5, 50.5));
    return image;
}

// Flags are drawn on a 32 x 32 square and clipped to a circle.
using FlagPainter = std::function<void(QPainter &)>;

// Splits the tile into equal bands. Three colors give a step of 10.67, so band edges fall inside
// pixels; each band is 0.5 longer than its step and the next one covers the excess, which keeps
// the ground from showing through at the seams.
void Stripes(QPainter &p, const QVector<QColor> &colors, bool vertical)
{
    const qreal step = qreal(Tile) / colors.size();
    for (int i = 0; i < colors.size(); ++i) {
        const QRectF band = vertical ? QRectF(i * step, 0, step + 0.5, Tile)
                                     : QRectF(0, i * step, Tile, step + 0.5);
        p.fillRect(band, colors[i]);
    }
}

// Ten points, 36 degrees apart, lie in turn on the outer radius and on 0.4 of it: a star of 6 has
// its inner corners at 2.4. As y grows downwards, the default of -90 points the first tip up.
QPolygonF Star(QPointF centre, qreal outer, qreal rotation = -90)
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2) ? outer * 0.4 : outer;
        const qreal angle = qDegreesToRadians(rotation + i * 36.0);
        star << centre + QPointF(radius * qCos(angle), radius * qSin(angle));
    }
    return star;
}

void UnitedKingdom(QPainter &p)
{
    const QColor blue(1, 33, 105), red(200, 16, 46);
    p.fillRect(QRectF(0, 0, Tile, Tile), blue);
    // Each layer covers part of the one before, so the order matters. Red of 2.5 on white of 7
    // leaves a white edge of 2.25 on both sides of the diagonals. The upright cross comes last and
    // hides where they meet; its red of 5 on white of 8 leaves 1.5.
    p.setPen(QPen(Qt::white, 7));
    p.drawLine(QPointF(0, 0), QPointF(Tile, Tile));
    p.drawLine(QPointF(Tile, 0), QPointF(0, Tile));
    p.setPen(QPen(red, 2.5));
    p.drawLine(QPointF(0, 0), QPointF(Tile, Tile));
    p.drawLine(QPointF(Tile, 0), QPointF(0, Tile));
    p.fillRect(QRectF(12, 0, 8, Tile), Qt::white);
    p.fillRect(QRectF(0, 12, Tile, 8), Qt::white);
    p.fillRect(QRectF(13.5, 0, 5, Tile), red);
    p.fillRect(QRectF(0, 13.5, Tile, 5), red);
}

void Spain(QPainter &p)
{
    p.fillRect(QRectF(0, 0, Tile, Tile), QColor(170, 21, 27));
    // The middle band takes half the height, 8 to 24, which Stripes() with its equal bands cannot
    // give from three colors.
    p.fillRect(QRectF(0, 8, Tile, 16), QColor(241, 191, 0));
}

void Brazil(QPainter &p)
{
    p.fillRect(QRectF(0, 0, Tile, Tile), QColor(0, 151, 57));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(254, 221, 0));
    p.drawPolygon(QPolygonF({QPointF(16, 4), QPointF(30, 16), QPointF(16, 28), QPointF(2, 16)}));
    p.setBrush(QColor(0, 39, 118));
    p.drawEllipse(QPointF(16, 16), 6.5, 6.5);
    p.setPen(QPen(Qt::white, 1.2));
    // Qt counts arc angles in sixteenths of a degree, hence the factor 16. The arc runs from 40 to
    // 140 degrees, the top of its ellipse, and its ends stay within the blue disc.
    p.drawArc(QRectF(8, 12, 16, 12), 40 * 16, 100 * 16);
}

void Czechia(QPainter &p)
{
    Stripes(p, {Qt::white, QColor(215, 20, 26)}, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(17, 69, 126));
    // Drawn after the stripes to cover the left of both; its tip lies at half height, where they
    // meet.
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(17, 16), QPointF(0, Tile)}));
}

void China(QPainter &p)
{
    p.fillRect(QRectF(0, 0, Tile, Tile), QColor(222, 41, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 222, 0));
    p.drawPolygon(Star(QPointF(11, 11), 6));
    // The four small stars stand in a bow to the right of the large one, each turned 15 degrees
    // further than the one above it.
    p.drawPolygon(Star(QPointF(19.5, 6.5), 1.6, -60));
    p.drawPolygon(Star(QPointF(22, 10), 1.6, -75));
    p.drawPolygon(Star(QPointF(22, 14.5), 1.6, -90));
    p.drawPolygon(Star(QPointF(19.5, 18), 1.6, -105));
}

void SouthKorea(QPainter &p)
{
    p.fillRect(QRectF(0, 0, Tile, Tile), Qt::white);
    const QPointF c(16, 16);
    p.save();
    // With the origin moved to the centre, the whole symbol can be drawn level and turned as one.
    p.translate(c);
    p.rotate(33.7);
    p.setPen(Qt::NoPen);
    const qreal r = 7;
    p.setBrush(QColor(205, 46, 58));
    p.drawPie(QRectF(-r, -r, 2 * r, 2 * r), 0, 180 * 16);
    p.setBrush(QColor(0, 71, 160));
    p.drawPie(QRectF(-r, -r, 2 * r, 2 * r), 180 * 16, 180 * 16);
    // The two halves must be there first: a blue disc of radius 3.5 then reaches into the red half
    // on the right and a red one into the blue half on the left, which bends the straight border
    // into an S.
    p.drawEllipse(QPointF(r / 2, 0), r / 2, r / 2);
    p.setBrush(QColor(205, 46, 58));
    p.drawEllipse(QPointF(-r / 2, 0), r / 2, r / 2);
    p.restore();
    p.setPen(QPen(Qt::black, 1.3));
    for (int corner = 0; corner < 4; ++corner) {
        // Saved and restored for every corner, so that each turn starts from the unturned tile and
        // the angles do not add up.
        p.save();
        p.translate(c);
        p.rotate(-33.7 + corner * 90 + (corner % 2 ? 0 : 0));
        // The bars stand across the line from the centre to the corner, at 10.5, 12.4 and 14.3
        // from the centre.
        for (int bar = 0; bar < 3; ++bar)
            p.drawLine(QPointF(10.5 + bar * 1.9, -2.6), QPointF(10.5 + bar * 1.9, 2.6));
        p.restore();
    }
}

void Japan(QPainter &p)
{
    p.fillRect(QRectF(0, 0, Tile, Tile), Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(188, 0, 45));
    p.drawEllipse(QPointF(16, 16), 7.5, 7.5);
}

void Greece(QPainter &p)
{
    const QColor blue(13, 94, 175);
    QVector<QColor> stripes;
    // Nine stripes starting with blue also end with blue. Each is 32 / 9 = 3.56 high, so the blue
    // square of 17.8 covers five of them, and the white bar of its cross, from 7.1 to 10.7, lines
    // up with the third.
    for (int i = 0; i < 9; ++i)
        stripes << (i % 2 ? QColor(Qt::white) : blue);
    Stripes(p, stripes, false);
    p.fillRect(QRectF(0, 0, 17.8, 17.8), blue);
    p.fillRect(QRectF(7.1, 0, 3.6, 17.8), Qt::white);
    p.fillRect(QRectF(0, 7.1, 17.8, 3.6), Qt::white);
}

// The position in this list is the position on the sheet, so a change of order moves flags to
// other tiles.
QVector<FlagPainter> Flags()
{
    return {
        UnitedKingdom,
        [](QPainter &p) { Stripes(p, {QColor(0, 85, 164), Qt::white, QColor(239, 65, 53)}, true); },
        [](QPainter &p) { Stripes(p, {Qt::black, QColor(221, 0, 0), QColor(255, 206, 0)}, false); },
        [](QPainter &p) { Stripes(p, {QColor(174, 28, 40), Qt::white, QColor(33, 70, 139)}, false); },
        Spain,
        [](QPainter &p) { Stripes(p, {QColor(0, 146, 70), Qt::white, QColor(206, 43, 55)}, true); },
        Brazil,
        Czechia,
        [](QPainter &p) { Stripes(p, {Qt::white, QColor(220, 20, 60)}, false); },
        [](QPainter &p) { Stripes(p, {Qt::white, QColor(0, 57, 166), QColor(213, 43, 30)}, false); },
        China,
        SouthKorea,
        Japan,
        Greece,
    };
}

void DrawRoundFlag(QPainter &p, QPoint origin, const FlagPainter &flag)
{
    QImage square = NewImage(Tile, Tile);
    {
        // This painter ends with its block, so the square is finished before it is drawn onto the
        // sheet.
        QPainter fp(&square);
        Smooth(fp);
        flag(fp);
    }
    QPainterPath circle;
    circle.addEllipse(QRectF(origin.x() + 2, origin.y() + 2, 28, 28));
    // The clip has to be undone again, or it would cut off the rim below and all later tiles. The
    // circle is 28 wide and leaves 2 pixels free on each side of the tile.
    p.save();
    p.setClipPath(circle);
    p.drawImage(origin, square);
    p.restore();
    // A faint dark rim keeps the edge of a mostly white flag visible on a light ground.
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(origin.x() + 2, origin.y() + 2, 28, 28));
}

void DrawFolder(QPainter &p, QPoint origin)
{
    p.save();
    // All points below are relative to the tile, so the folder can be put anywhere on the sheet.
    p.translate(origin);
    const QColor back(222, 160, 40), front(247, 196, 70);
    p.setPen(QPen(back.darker(140), 1));
    p.setBrush(back);
    QPainterPath tab;
    tab.moveTo(3, 8);
    tab.lineTo(12, 8);
    tab.lineTo(15, 11);
    tab.lineTo(29, 11);
    tab.lineTo(29, 26);
    tab.lineTo(3, 26);
    tab.closeSubpath();
    p.drawPath(tab);
    p.setBrush(front);
    // The front starts at 13 and leaves the tab and the upper strip of the back, from 8 to 13, in
    // view.
    p.drawRoundedRect(QRectF(3, 13, 26, 14), 1.5, 1.5);
    p.restore();
}

QImage IconSheet()
{
    QImage sheet = NewImage(320, 64);
    QPainter p(&sheet);
    Smooth(p);
    const QVector<FlagPainter> flags = Flags();
    // Ten tiles fill a row: flag 12 goes to column 2 of row 1, at (64, 32).
    for (int i = 0; i < flags.size(); ++i)
        DrawRoundFlag(p, QPoint((i % 10) * Tile, (i / 10) * Tile), flags[i]);
    // The folder takes the tile right after the 14 flags, column 4 of row 1, at (128, 32). The 14
    // is fixed here, so another flag in Flags() would land on the same tile.
    DrawFolder(p, QPoint((14 % 10) * Tile, Tile));
    return sheet;
}

bool Save(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "draw_images: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    // Comes before the count of arguments because Qt takes its own options, such as -platform, out
    // of argc and argv.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_images OUTDIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + "/";
    // The chain stops at the first picture that cannot be written, and the later ones are not
    // drawn. OUTDIR must exist already, since saving an image creates no folders.
    const bool ok = Save(CheckBox(true), dir + "CheckBoxChecked.png")
                    && Save(CheckBox(false), dir + "CheckBoxUncheck.png")
                    && Save(Radio(true), dir + "RadioChecked.png")
                    && Save(Radio(false), dir + "RadioUncheck.png")
                    && Save(NoInternet(), dir + "NoInternet.png")
                    && Save(IconSheet(), dir + "Icons_32x32.png");
    return ok ? 0 : 1;
}
