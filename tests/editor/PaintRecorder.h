/*
 * Lets a test paint without a screen and read back what was drawn. A painter opened on the
 * recording device gets that device's engine; the engine remembers the pen colour and transform
 * from each state change and stamps them on the text and picture records it appends, while other
 * shapes are dropped. The records are read through engine().recorded and pile up from one painter
 * to the next. The check box style works apart from this: it notes boxes as they are drawn on
 * whatever device is in use.
 */
#pragma once

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTransform>

// What a painter drew, one entry per text run or picture: enough to tell
// which texts a delegate drew, in which colour, and where and how turned
// its symbols are.
struct PaintRecord
{
    enum class Kind { Text, Picture };
    Kind kind = Kind::Text;
    QString text;
    QRectF rect; // pictures: the target rectangle (before the transform)
    QColor pen;
    QTransform transform;
};

// Everything recorded on one device, in drawing order.
struct PaintRecords
{
    QList<PaintRecord> records;

    QStringList texts() const
    {
        QStringList result;
        for (const PaintRecord &record : records) {
            if (record.kind == PaintRecord::Kind::Text)
                result.append(record.text);
        }
        return result;
    }

    // The pictures drawn over `area` (device coordinates).
    QList<PaintRecord> picturesIn(const QRectF &area) const
    {
        QList<PaintRecord> result;
        for (const PaintRecord &record : records) {
            // The transform takes the target rectangle to device coordinates first: a 16 by 16
            // picture at the origin, moved by (100, 20), is compared as (100, 20) to (116, 36).
            // For a turned picture the bounding box counts.
            if (record.kind == PaintRecord::Kind::Picture && area.intersects(record.transform.mapRect(record.rect)))
                result.append(record);
        }
        return result;
    }
};

// Claims all paint features, so that QPainter hands transforms over through the state instead of
// working round missing ones itself.
class RecordingPaintEngine : public QPaintEngine
{
public:
    RecordingPaintEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    PaintRecords recorded;

    // Has to return true, or QPainter refuses to start; nothing is cleared here, so earlier
    // records stay.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState &state) override
    {
        // Only the parts marked dirty are taken over; the others keep their last values, which
        // still hold for the next drawing call.
        if (state.state() & DirtyPen)
            m_pen = state.pen().color();
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
    }

    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override { picture(r); }
    void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override { picture(r); }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // The rectangle of a text carries only its starting point on the baseline and has no size.
        recorded.records.append({PaintRecord::Kind::Text, item.text(), QRectF(p, QSizeF()), m_pen, m_transform});
    }
    // Shapes such as backgrounds and lines leave no record, so they cannot be mistaken for a text
    // or picture.
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

private:
    void picture(const QRectF &r) { recorded.records.append({PaintRecord::Kind::Picture, {}, r, m_pen, m_transform}); }

    QColor m_pen;
    QTransform m_transform;
};

// A paint device whose painter only records (see RecordingPaintEngine).
class RecordingPaintDevice : public QPaintDevice
{
public:
    explicit RecordingPaintDevice(QSize size = QSize(800, 600))
        : m_size(size)
    {
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }
    RecordingPaintEngine &engine() { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // Millimetres at 96 dpi, in whole numbers: 800 pixels give 800 * 254 / 960 = 211.
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0xffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // The device pixel ratio is 1, so its scaled form is just Qt's scale factor.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const but has to hand out an engine that can be written to.
    mutable RecordingPaintEngine m_engine;
};

// A style that notes the state of every check box it draws in an item view.
class CheckRecordingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    struct Check
    {
        QRect rect;
        QStyle::State state;
        QPalette::ColorGroup group;
    };
    // Grows with every repaint, so one check box can appear several times; a test clears it before
    // the painting it wants to look at.
    mutable QList<Check> checks;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override
    {
        // The values are copied because the option belongs to the caller; the base style then
        // draws the box as usual.
        if (element == PE_IndicatorItemViewItemCheck)
            checks.append({option->rect, option->state, option->palette.currentColorGroup()});
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};
