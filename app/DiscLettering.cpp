// Text drawn with QPainter into pictures of the disc maker.
#include "DiscLettering.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>

namespace {

// Draws text with Qt's painter into QImage copies and turns the pixels back into the disc maker's
// own forms: rows of '#' and '.' for the logo's letters, and a TPicture for the strip. Both
// methods get their fonts from Face, measure the text with that font's metrics and shorten what is
// too wide. Sizes are in pixels, not points, so the layout does not depend on the screen's
// resolution. Each painter lives in a block of its own and is finished before the image is read.
QFont Face(int pixels, bool bold, bool smooth) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The copy has no alpha channel; just the three colours are carried over.
QImage ToImage(const TPicture& picture) {
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const TRgba& p = picture.At(x, y);
            image.setPixel(x, y, qRgb(p.R, p.G, p.B));
        }
    return image;
}

} // namespace

std::vector<std::string> TQtLettering::TitleLetters(const std::string& title) {
    const QFont font = Face(12, true, false);
    const QFontMetrics metrics(font);
    const QString text = metrics.elidedText(QString::fromStdString(title), Qt::ElideRight, 160);
    // The 4 extra pixels leave a border of 2 on each side, matching the offset of 2 in drawText,
    // so strokes at the edge are not cut off.
    const int width = metrics.horizontalAdvance(text) + 4;
    const int height = metrics.height() + 4;
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill is needed before the threshold below can
    // tell letters from background.
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.drawText(2, 2 + metrics.ascent(), text);
    }
    std::vector<std::string> rows;
    bool any = false;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            // White on black makes the three channels equal, so red alone decides.
            const bool set = qRed(image.pixel(x, y)) > 127;
            row.push_back(set ? '#' : '.');
            any = any || set;
        }
        rows.push_back(row);
    }
    // A title that leaves no mark, such as one of spaces only, gives no rows at all instead of a
    // blank grid.
    return any ? rows : std::vector<std::string>{};
}

void TQtLettering::WriteStrip(TPicture& strip, const TStripTextArea& area, const std::string& title,
                              const std::vector<std::string>& lines) {
    QImage image = ToImage(strip);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const int width = area.Right - area.Left;
        const QFont titleFace = Face(12, true, true);
        const QFontMetrics titleMetrics(titleFace);
        const QString titleText =
            titleMetrics.elidedText(QString::fromStdString(title), Qt::ElideRight, width);
        const int baseline = area.Top + titleMetrics.ascent();
        painter.setFont(titleFace);
        painter.setPen(QColor(238, 242, 255));
        painter.drawText(area.Left, baseline, titleText);

        // The track list follows the title on its line and flows on below, an entry never split;
        // the last line that fits ends in an ellipsis when entries are left over.
        const QFont listFace = Face(9, false, true);
        const QFontMetrics listMetrics(listFace);
        const QString gap = QStringLiteral("   ");
        struct TRow {
            int Left;
            int Baseline;
            QString Text;
        };
        std::vector<TRow> rows;
        // The list starts 12 pixels after the title. If the title fills the whole area, the room
        // left on this line is negative, no entry fits, and the first one moves to the line below.
        const int firstLeft = area.Left + titleMetrics.horizontalAdvance(titleText) + 12;
        rows.push_back({firstLeft, baseline, {}});
        bool cut = false;
        for (const std::string& line : lines) {
            const QString entry = QString::fromStdString(line);
            // Fetched anew for each entry, because push_back below can move the rows and leave an
            // older reference dangling.
            TRow& row = rows.back();
            const QString joined = row.Text.isEmpty() ? entry : row.Text + gap + entry;
            // With 300 pixels of room, two entries of 140 and a gap of 9 make 289 and share a row;
            // a third would need 438 and starts a new one.
            if (listMetrics.horizontalAdvance(joined) <= area.Right - row.Left) {
                row.Text = joined;
                continue;
            }
            const int next = row.Baseline + listMetrics.lineSpacing();
            // The descent is counted in so that the tails of letters stay above the area's bottom
            // edge too.
            if (next + listMetrics.descent() > area.Bottom) {
                cut = true;
                break;
            }
            // An entry goes onto its new row without a width check; one wider than the whole row
            // is shortened when it is drawn.
            rows.push_back({area.Left, next, entry});
        }
        if (cut) {
            // The mark may push the row past its width; the shortening at drawing time then ends
            // it in an ellipsis all the same.
            rows.back().Text += gap + QStringLiteral("…");
        }
        painter.setFont(listFace);
        painter.setPen(QColor(196, 208, 240));
        for (const TRow& row : rows) {
            painter.drawText(
                row.Left, row.Baseline,
                listMetrics.elidedText(row.Text, Qt::ElideRight, area.Right - row.Left));
        }
    }
    for (int y = 0; y < strip.Height(); ++y)
        for (int x = 0; x < strip.Width(); ++x) {
            const QRgb p = image.pixel(x, y);
            strip.At(x, y) = {static_cast<std::uint8_t>(qRed(p)),
                              static_cast<std::uint8_t>(qGreen(p)),
                              static_cast<std::uint8_t>(qBlue(p))};
        }
}
