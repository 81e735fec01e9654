#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ferret {
namespace {

void Arrow(QPainter& p, bool right)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 64, 200));
    QPolygon shaft = right ? QPolygon({QPoint(1, 5), QPoint(8, 5), QPoint(8, 2), QPoint(13, 7),
                                       QPoint(8, 12), QPoint(8, 9), QPoint(1, 9)})
                           : QPolygon({QPoint(14, 5), QPoint(7, 5), QPoint(7, 2), QPoint(2, 7),
                                       QPoint(7, 12), QPoint(7, 9), QPoint(14, 9)});
    p.drawPolygon(shaft);
}

void Sheet(QPainter& p, int x)
{
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(x, 1, 5, 13);
    p.drawLine(x + 1, 4, x + 4, 4);
    p.drawLine(x + 1, 7, x + 4, 7);
}

QPixmap Draw(GlyphKind kind)
{
    const int size = kind == GlyphKind::AppIcon ? 32 : 16;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, kind == GlyphKind::AppIcon || kind == GlyphKind::Help);
    switch (kind) {
    case GlyphKind::AppIcon: {
        // A magnifying glass over a sheet with a blue link line.
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        p.drawRect(3, 2, 20, 26);
        p.setPen(QPen(QColor(0, 64, 200), 2));
        for (int y = 8; y <= 20; y += 4) p.drawLine(6, y, 19, y);
        p.setPen(QPen(QColor(120, 70, 20), 3));
        p.drawLine(22, 22, 29, 29);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.setBrush(QColor(180, 220, 255, 160));
        p.drawEllipse(QPointF(17, 16), 7, 7);
        break;
    }
    case GlyphKind::Help: {
        p.setPen(QColor(150, 110, 0));
        p.setBrush(QColor(255, 215, 0));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(QColor(200, 0, 0));
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case GlyphKind::Add:
    case GlyphKind::Delete: {
        const bool add = kind == GlyphKind::Add;
        Sheet(p, add ? 10 : 0);
        Arrow(p, add);
        p.setPen(QPen(QColor(220, 0, 0), 2));
        p.drawLine(add ? 2 : 10, 13, add ? 7 : 15, 13);
        if (add) p.drawLine(4, 11, 4, 15);
        break;
    }
    case GlyphKind::Edit:
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        p.drawRect(1, 1, 10, 14);
        p.setPen(QPen(QColor(210, 170, 0), 3));
        p.drawLine(5, 12, 13, 3);
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(4, 14, 5, 12);
        break;
    case GlyphKind::EditGroups:
        p.setPen(Qt::black);
        p.setBrush(QColor(255, 220, 60));
        p.drawRect(1, 4, 14, 10);
        p.setBrush(Qt::white);
        p.drawRect(3, 2, 10, 4);
        p.drawLine(4, 9, 12, 9);
        p.drawLine(4, 11, 10, 11);
        break;
    }
    return pm;
}

} // namespace

QIcon Glyph(GlyphKind kind)
{
    return QIcon(Draw(kind));
}

QFont FormFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

} // namespace ferret
