// sample_intake_shapes: the window's waveform with its markers and its keyboard map, and the
// pointer and drop input of the window.
#include "Views/SampleIntake/sample_intake_window.hpp"

#include "Audio/Formats/decoded_audio.hpp"
#include "Audio/Import/keyboard_math.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace plexa::views {

using audio::KeyboardMath;
using audio::SamplePtr;

namespace {

// Key length as a multiple of the white key width, used before clamping in keyboardHeightFor.
constexpr double kIntakeKeyRatio = 6.382978723404255;
// Share of the white key length that a black key covers, for the drawn keys and for the hover
// shape alike.
constexpr double kIntakeBlackDepth = 0.6333333333333333;

// A negative width or height becomes 0, so callers may pass a computed difference without checking
// its sign.
QPainterPath intakeBox(double x, double y, double w, double h) {
    QPainterPath path;
    path.addRect(QRectF(x, y, std::max(0.0, w), std::max(0.0, h)));
    return path;
}

// The tip is at (x, y) and the base lies 8 pixels below it, 9 pixels wide, so the triangle points
// up at the key above it.
void intakeTriangle(QPainterPath& path, double x, double y) {
    path.moveTo(x, y);
    path.lineTo(x + 4.5, y + 8);
    path.lineTo(x - 4.5, y + 8);
    path.closeSubpath();
}

}  // namespace

// ---- waveform ----

double SampleIntakeWindow::frameX(std::int64_t frame) const {
    // Maps a frame boundary to a pixel. Frame 250 of 1000 on a 500 pixel host is at 125, and frame
    // 1000, one past the last, is at the right edge. Without frames the result is NaN, so
    // drawMarkers and markerAt check frames() first.
    const std::int64_t count = frames();
    if (count <= 0) return std::nan("");
    return double(frame) / double(count) * m_waveHost->width();
}

// The inverse of frameX, rounded to the nearest frame. The upper limit is the frame count itself,
// not the last frame, because a marker may stand on the boundary after it: with 1000 frames on 500
// pixels, x = 125 gives 250 and x = 600 gives 1000.
std::int64_t SampleIntakeWindow::frameAt(double x) const {
    const std::int64_t count = frames();
    const double w = m_waveHost->width();
    if (count <= 0 || !(w > 0)) return 0;
    return std::clamp<std::int64_t>(std::int64_t(std::nearbyint(double(count) * x / w)), 0, count);
}

// Rebuilds the waveform outline from the peak buckets and then places the markers, whose positions
// depend on the same width. Without ready peaks, or on a host too small to draw in, the outline is
// emptied and the text shown instead; the markers are still handled.
void SampleIntakeWindow::redrawWave() {
    if (m_closed) return;
    const double w = m_waveHost->width();
    const double h = m_waveHost->height();
    // The half pixel puts the one horizontal line on the middle of a pixel row, so antialiasing
    // does not smear it over two rows.
    const double m = std::floor(h / 2) + 0.5;
    m_waveHost->shape(QStringLiteral("MidLine")).line = QLineF(0, m, w, m);
    auto& wave = m_waveHost->shape(QStringLiteral("WavePath"));
    const int n = int(std::ceil(w));
    if (!m_peaksReady || m_peakMins.empty() || n <= 1 || h < 8) {
        wave.path = QPainterPath();
        m_noWaveText->show();
    } else {
        m_noWaveText->hide();
        // Whole view, no zoom: each column takes the buckets it covers.
        const std::size_t buckets = std::min(m_peakMins.size(), m_peakMaxs.size());
        // Each column starts with its extremes reversed, low at 1 and high at -1, so the first
        // bucket read replaces both for values within that range.
        std::vector<float> mins(std::size_t(n), 1.0f), maxs(std::size_t(n), -1.0f);
        for (int i = 0; i < n; ++i) {
            const double per = double(buckets) / n;
            // With 1000 buckets on 300 columns, per is 3.33: column 0 reads buckets 0 to 3 and
            // column 1 reads 3 to 6. A bucket on the border counts for both columns, so no peak is
            // lost between them.
            const std::size_t from = std::size_t(std::clamp<double>(std::floor(i * per), 0, double(buckets - 1)));
            // The end is exclusive and at least from + 1, so a column reads one bucket even when
            // there are fewer buckets than columns; several columns then repeat the same bucket.
            const std::size_t to = std::size_t(std::clamp<double>(std::max<double>(double(from + 1), std::ceil((i + 1) * per)), 1, double(buckets)));
            for (std::size_t b = from; b < to; ++b) {
                mins[std::size_t(i)] = std::min(mins[std::size_t(i)], m_peakMins[b]);
                maxs[std::size_t(i)] = std::max(maxs[std::size_t(i)], m_peakMaxs[b]);
            }
        }
        const double c = h / 2;
        // A full-scale peak stays 3 pixels away from the upper and lower edge.
        const double a = c - 3;
        const auto top = [&](int i) { return c - maxs[std::size_t(i)] * a; };
        // The bottom edge is kept at least one pixel below the top edge, so silence shows as a
        // thin line and not as an empty shape.
        const auto bottom = [&](int i) { return std::max(c - mins[std::size_t(i)] * a, top(i) + 1); };
        QPainterPath path;
        // The outline runs left to right along the maxima and back right to left along the minima,
        // which makes one closed area to fill.
        path.moveTo(0, top(0));
        for (int i = 1; i < n; ++i) path.lineTo(i, top(i));
        for (int i = n - 1; i >= 0; --i) path.lineTo(i, bottom(i));
        path.closeSubpath();
        wave.path = path;
    }
    drawMarkers();
    m_waveHost->update();
}

// Places a marker's line and its tag. The tag's text must already be set, since its width decides
// the side. Needs w of at least 2, or the clamp below would get a lower limit above its upper one;
// drawMarkers returns earlier for narrower hosts.
void SampleIntakeWindow::placeLine(const QString& line, const QString& tag, int row, bool tagLeft, double x, double w, double h) {
    // A marker on the very first or last boundary is moved one pixel inwards, so its line is not
    // cut off by the edge of the host.
    x = std::clamp(x, 1.0, w - 1);
    auto& lineShape = m_waveHost->shape(line);
    lineShape.line = QLineF(x, 0, x, h);
    lineShape.visible = true;
    auto& tagShape = m_waveHost->shape(tag);
    tagShape.visible = true;
    const double g = m_waveHost->tagWidth(tagShape.text);
    // The tag goes on its wanted side with a gap of 4 pixels and changes sides if it would cross
    // an edge. With w = 500 and a tag 30 wide, a left tag at x = 20 would begin at -14 and begins
    // at 24 instead; a right tag at x = 490 begins at 456.
    double left = tagLeft ? x - 4 - g : x + 4;
    if (left < 0) left = x + 4;
    else if (left + g > w) left = x - 4 - g;
    // Row 0 is written at y = 2 and row 1 at y = 17, so trim tags and loop tags at the same x do
    // not cover each other.
    tagShape.textAt = QPointF(left, row * 15 + 2);
}

// Shades the full height between two pixel positions. A strip narrower than half a pixel, or one
// with its ends reversed, is hidden and its path emptied.
void SampleIntakeWindow::shade(const QString& name, double from, double to) {
    auto& rect = m_waveHost->shape(name);
    rect.visible = to - from >= 0.5;
    rect.path = rect.visible ? intakeBox(from, 0, to - from, m_waveHost->height()) : QPainterPath();
}

// Brings all marker shapes in line with the selected sample's edits. It is called on its own
// during a drag, because the waveform outline does not change then.
void SampleIntakeWindow::drawMarkers() {
    const double w = m_waveHost->width();
    const double h = m_waveHost->height();
    static const QStringList parts = {"StartLine", "EndLine", "LoopStartLine", "LoopEndLine", "StartTag", "EndTag",
                                      "LoopStartTag", "LoopEndTag", "CutShadeLeft", "CutShadeRight", "LoopShade"};
    // This also keeps the NaN of frameX and too narrow a width away from placeLine.
    if (!m_selected || frames() <= 0 || w < 2 || h < 8) {
        for (const QString& part : parts) m_waveHost->shape(part).visible = false;
        m_waveHost->update();
        return;
    }
    const audio::ImportEdits& edits = m_selected->edits;
    const double xs = frameX(edits.trimStart);
    // trimEnd is the last frame kept, and no value means the sample's last frame. The line belongs
    // after that frame, hence + 1: with 1000 frames and no trimEnd it is drawn for boundary 1000,
    // the right edge.
    const double xe = frameX(edits.trimEnd.value_or(frames() - 1) + 1);
    placeLine(QStringLiteral("StartLine"), QStringLiteral("StartTag"), 0, false, xs, w, h);
    placeLine(QStringLiteral("EndLine"), QStringLiteral("EndTag"), 0, true, xe, w, h);
    shade(QStringLiteral("CutShadeLeft"), 0, xs);
    shade(QStringLiteral("CutShadeRight"), xe, w);
    if (edits.loop) {
        const double xa = frameX(edits.loop->first);
        // The loop's second value is also an inclusive frame, so its line stands one frame further
        // on.
        const double xb = frameX(edits.loop->second + 1);
        placeLine(QStringLiteral("LoopStartLine"), QStringLiteral("LoopStartTag"), 1, false, xa, w, h);
        placeLine(QStringLiteral("LoopEndLine"), QStringLiteral("LoopEndTag"), 1, true, xb, w, h);
        shade(QStringLiteral("LoopShade"), xa, xb);
    } else {
        for (const char* part : {"LoopStartLine", "LoopEndLine", "LoopStartTag", "LoopEndTag", "LoopShade"})
            m_waveHost->shape(QString::fromLatin1(part)).visible = false;
    }
    m_waveHost->update();
}

// Finds the marker to catch at a pointer position, or None. Markers within 8 pixels are candidates
// and the nearest wins, but when several are about equally near, the pointer's height decides: the
// upper half prefers the trim markers, the lower half the loop markers.
SampleIntakeWindow::WaveMarker SampleIntakeWindow::markerAt(double x, double y) const {
    if (!m_selected || frames() <= 0) return WaveMarker::None;
    const double w = m_waveHost->width();
    const double h = m_waveHost->height();
    const audio::ImportEdits& edits = m_selected->edits;
    struct Candidate {
        WaveMarker marker;
        double distance;
    };
    std::vector<Candidate> kept;
    const auto consider = [&](WaveMarker marker, std::int64_t frame) {
        // The same clamp as in placeLine, so the distance is measured to the line as drawn and not
        // to its exact position outside it.
        const double at = std::clamp(frameX(frame), 1.0, w - 1);
        const double distance = std::fabs(at - x);
        if (distance <= 8) kept.push_back({marker, distance});
    };
    consider(WaveMarker::Start, edits.trimStart);
    consider(WaveMarker::End, edits.trimEnd.value_or(frames() - 1) + 1);
    if (edits.loop) {
        consider(WaveMarker::LoopStart, edits.loop->first);
        consider(WaveMarker::LoopEnd, edits.loop->second + 1);
    }
    if (kept.empty()) return WaveMarker::None;
    // The sort is stable, so equal distances keep the order in which the markers were considered,
    // trim before loop.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    const bool lower = y >= h / 2;
    for (const Candidate& candidate : kept) {
        // Only candidates within one pixel of the nearest compete by height. With LoopEnd 2 pixels
        // away and End 5 away, LoopEnd is taken even in the upper half.
        if (candidate.distance > kept.front().distance + 1) break;
        const bool loopMarker = candidate.marker == WaveMarker::LoopStart || candidate.marker == WaveMarker::LoopEnd;
        if (loopMarker == lower) return candidate.marker;
    }
    return kept.front().marker;
}

// Moves one marker to boundary a, as frameAt returns it, while keeping the trim and loop limits in
// order. It edits a copy and hands it to storeEdits at the end, so a return on the way changes
// nothing.
void SampleIntakeWindow::moveMarker(WaveMarker marker, std::int64_t a) {
    if (!m_selected) return;
    audio::ImportEdits edits = m_selected->edits;
    const std::int64_t last = frames() - 1;
    const std::int64_t start = edits.trimStart;
    const std::int64_t end = edits.trimEnd.value_or(last);
    switch (marker) {
    case WaveMarker::Start: {
        // The start may not pass the loop's start. Without a loop it stays at least one frame
        // before the end.
        const std::int64_t high = edits.loop ? edits.loop->first : std::max<std::int64_t>(end - 1, 0);
        edits.trimStart = std::clamp<std::int64_t>(a, 0, std::max<std::int64_t>(high, 0));
        break;
    }
    case WaveMarker::End: {
        // The end may not cut into the loop or, without one, come nearer than one frame after the
        // start. The limit is capped at the last frame, so the clamp below has a valid range even
        // for a very short sample.
        const std::int64_t low = std::min(edits.loop ? edits.loop->second : start + 1, last);
        // The boundary becomes the inclusive last frame by subtracting 1. With 1000 frames, a drag
        // to the right edge gives a = 1000 and value 999, which equals last and is stored as no
        // trim at all.
        const std::int64_t value = std::clamp<std::int64_t>(a - 1, low, last);
        if (value == last) edits.trimEnd.reset();
        else edits.trimEnd = value;
        break;
    }
    case WaveMarker::LoopStart:
        if (!edits.loop) return;
        // The start must stay at or after the trim start and at least one frame before the loop's
        // end; snapStart receives these limits with the wanted frame.
        edits.loop->first = snapStart(a, start, edits.loop->second - 1);
        break;
    case WaveMarker::LoopEnd:
        if (!edits.loop) return;
        // Mirrors the loop start: a - 1 is the inclusive frame, limited to lie after the loop's
        // start and no later than the trim end.
        edits.loop->second = snapEnd(a - 1, edits.loop->first + 1, end);
        break;
    case WaveMarker::None:
        return;
    }
    storeEdits(edits);
}

// Begins a drag if a marker is within reach. Playback stops only when one is caught, so a click
// elsewhere on the waveform lets the sound go on.
void SampleIntakeWindow::wavePressed(QPointF at) {
    if (!m_selected || frames() <= 0) return;
    m_dragMarker = markerAt(at.x(), at.y());
    if (m_dragMarker != WaveMarker::None) {
        stopPlayback();
        // With the mouse grabbed, moves and the release still reach the host when the pointer
        // leaves it during the drag.
        m_waveHost->grabMouse();
    }
}

void SampleIntakeWindow::waveMoved(QPointF at) {
    // During a drag only the markers and the info are refreshed for each move; the rows and
    // buttons wait for waveReleased.
    if (m_dragMarker != WaveMarker::None && m_selected) {
        moveMarker(m_dragMarker, frameAt(at.x()));
        drawMarkers();
        updateInfo();
        return;
    }
    const bool over = markerAt(at.x(), at.y()) != WaveMarker::None;
    // The cursor is touched only when the pointer enters or leaves a marker's reach, not on every
    // move.
    if (over != m_resizeCursor) {
        m_resizeCursor = over;
        if (over) m_waveHost->setCursor(Qt::SizeHorCursor);
        else m_waveHost->unsetCursor();
    }
}

// Ends a drag, whether by the button or by losing the grab, in which case there is no grab left to
// release.
void SampleIntakeWindow::waveReleased(bool captureLost) {
    if (m_dragMarker == WaveMarker::None) return;
    // Cleared before releaseMouse: if an UngrabMouse event comes back through eventFilter during
    // that call, it finds no drag and returns at once.
    m_dragMarker = WaveMarker::None;
    if (!captureLost) m_waveHost->releaseMouse();
    refreshRows();
    updateButtons();
}

// ---- keyboard ----

int SampleIntakeWindow::keyboardHeightFor(double width) {
    // The 128 notes have 75 white keys, so width / 75 is the width of one. At 750 pixels a key is
    // 10 wide and 63.8 long, and the host becomes 96 high. The limits 44 and 84 keep the height
    // between 76 and 116.
    const double length = width > 0 ? std::clamp(width / 75 * kIntakeKeyRatio, 44.0, 84.0) : 44.0;
    return int(std::nearbyint(length + 20 + 12));
}

// The keys' left edge, width and length within the host. The 32 pixels taken off the height are 20
// above the keys, for the zone bands, and 12 below, for the root markers. The left edge is rounded
// so that the keyboard starts on a whole pixel.
SampleIntakeWindow::KeyArea SampleIntakeWindow::keyArea() const {
    const double w = m_keyboardHost->width();
    const double h = m_keyboardHost->height();
    const auto [width, length] = KeyboardMath::fit(w, h - 32);
    return {std::nearbyint((w - width) / 2), width, length};
}

void SampleIntakeWindow::onKeyboardResized() {
    // The wanted height depends on the width alone, so the resize this causes finds the height
    // already right at the same width and does not start another.
    const int wanted = keyboardHeightFor(m_keyboardHost->width());
    // The new height comes with a resize of its own; the keys are drawn for the size in hand now.
    if (std::abs(m_keyboardHost->height() - wanted) > 0.5) {
        m_keyboardHost->setFixedHeight(wanted);
        // The frames around it size themselves from their content's hint: they ask again.
        for (QWidget* frame = m_keyboardHost->parentWidget(); frame && frame != this; frame = frame->parentWidget())
            frame->updateGeometry();
    }
    redrawKeyboard();
}

// Rebuilds all keyboard shapes from the current zones. Every path is emptied first, so a host too
// small to draw on shows no leftovers; below 75 pixels a white key would be narrower than one
// pixel.
void SampleIntakeWindow::redrawKeyboard() {
    if (m_closed) return;
    static const QStringList names = {"ZoneBandsA", "ZoneBandsB", "ZoneBandsMine", "WhiteKeys", "MineWhiteKeys",
                                      "UncoveredWhiteKeys", "BlackKeys", "MineBlackKeys", "UncoveredBlackKeys", "HoverKey",
                                      "RootMarkers"};
    for (const QString& name : names) m_keyboardHost->shape(name).path = QPainterPath();
    const KeyArea area = keyArea();
    if (area.width < 75 || area.length < 20) {
        m_keyboardHost->update();
        return;
    }
    // Keys start at y = 20, below the bands. The white and black key paths, the selected zone's
    // and the uncovered keys use this one box, so their edges coincide.
    const auto keyBox = [&](int key) {
        const auto [x, b] = KeyboardMath::keyRect(key, area.width);
        return intakeBox(area.x0 + x, 20, b, KeyboardMath::isBlack(key) ? area.length * kIntakeBlackDepth : area.length);
    };
    QPainterPath white, black, mineWhite, mineBlack, uncoveredWhite, uncoveredBlack, bandsA, bandsB, bandsMine, roots;
    for (int key = 0; key < 128; ++key) (KeyboardMath::isBlack(key) ? black : white).addPath(keyBox(key));
    const std::vector<SamplePtr> zones = m_layout.zones(m_samples);
    std::vector<bool> played(128, false);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const SamplePtr& zone = zones[i];
        if (zone->isPad) continue;
        // A zone stores only its top key; it begins one above the previous zone's. Tops of 47, 71
        // and 127 give the keys 0 to 47, 48 to 71 and 72 to 127. A pad is skipped for drawing but
        // still counts as the previous zone here.
        const int low = std::clamp(i == 0 ? 0 : zones[i - 1]->topKey + 1, 0, 127);
        const int high = std::clamp(zone->topKey, 0, 127);
        // This compares the pointers: the selected zone is the very same sample object, not one
        // with equal values.
        const bool mine = zone == m_selected;
        if (high >= low) {
            for (int key = low; key <= high; ++key) {
                played[std::size_t(key)] = true;
                if (mine) (KeyboardMath::isBlack(key) ? mineBlack : mineWhite).addPath(keyBox(key));
            }
        }
        const auto [left, right] = KeyboardMath::zoneBand(low, high, area.width);
        // One pixel is taken off the band's width to leave a gap to its neighbour, but it stays at
        // least 1 wide, so a zone on a narrow key remains visible.
        const QPainterPath band = intakeBox(area.x0 + left, 0, std::max(1.0, right - left - 1), 16);
        (mine ? bandsMine : i % 2 == 1 ? bandsB : bandsA).addPath(band);
        const int root = std::clamp(zone->rootKey, 0, 127);
        const auto [rootX, rootW] = KeyboardMath::keyRect(root, area.width);
        // The marker is centred under the root key, 2 pixels below the keys, whether or not that
        // key lies within the zone.
        intakeTriangle(roots, area.x0 + rootX + rootW / 2, area.length + 22);
    }
    // With no zones at all nothing is marked as uncovered, so an empty window shows a plain
    // keyboard. Keys that only a pad fills do count as uncovered, as pads never set played.
    if (!zones.empty())
        for (int key = 0; key < 128; ++key)
            if (!played[std::size_t(key)]) (KeyboardMath::isBlack(key) ? uncoveredBlack : uncoveredWhite).addPath(keyBox(key));
    const auto set = [this](const char* name, const QPainterPath& path) {
        QPainterPath filled = path;
        // Under Qt's default odd-even rule, areas covered twice would be left open: two zones with
        // the same root add the same triangle twice and would show none.
        filled.setFillRule(Qt::WindingFill);
        m_keyboardHost->shape(QString::fromLatin1(name)).path = filled;
    };
    set("WhiteKeys", white);
    set("BlackKeys", black);
    set("ZoneBandsA", bandsA);
    set("ZoneBandsB", bandsB);
    set("ZoneBandsMine", bandsMine);
    set("MineWhiteKeys", mineWhite);
    set("MineBlackKeys", mineBlack);
    set("UncoveredWhiteKeys", uncoveredWhite);
    set("UncoveredBlackKeys", uncoveredBlack);
    set("RootMarkers", roots);
    // The hover key depends on the same geometry, and updateHover also asks for the repaint that
    // shows the new paths.
    updateHover();
}

// Returns the note under a point, or -1 beside the keyboard. On the keys the height matters, as a
// black key covers only part of the length; over the bands or the root markers the note follows
// from the horizontal position alone.
int SampleIntakeWindow::noteAt(double x, double y) const {
    const KeyArea area = keyArea();
    const double fromLeft = x - area.x0;
    if (fromLeft < 0 || fromLeft >= area.width) return -1;
    if (y >= 20 && y < 20 + area.length) return KeyboardMath::keyAt(fromLeft, y - 20, area.width, area.length);
    return KeyboardMath::noteAtSlice(fromLeft, area.width);
}

// Refreshes the hover shape and the info text together. With no note under the pointer, or a
// keyboard too small to be drawn, the shape is emptied and the text is made for note -1.
void SampleIntakeWindow::updateHover() {
    if (m_closed) return;
    const KeyArea area = keyArea();
    const std::vector<SamplePtr> zones = m_layout.zones(m_samples);
    auto& hover = m_keyboardHost->shape(QStringLiteral("HoverKey"));
    const bool drawn = area.width >= 75 && area.length >= 20;
    if (m_hoveredNote >= 0 && drawn) {
        const auto [x, b] = KeyboardMath::keyRect(m_hoveredNote, area.width);
        hover.path = intakeBox(area.x0 + x, 20, b, KeyboardMath::isBlack(m_hoveredNote) ? area.length * kIntakeBlackDepth : area.length);
        m_keyInfoText->setText(SampleIntakeWords::hoverText(zones, m_hoveredNote, m_selected.get()));
    } else {
        hover.path = QPainterPath();
        m_keyInfoText->setText(SampleIntakeWords::hoverText(zones, -1, m_selected.get()));
    }
    m_keyboardHost->update();
}

void SampleIntakeWindow::keyboardMoved(QPointF at) {
    const int note = noteAt(at.x(), at.y());
    // Moves within one key end here, so the text and the repaint are done once per key.
    if (note == m_hoveredNote) return;
    m_hoveredNote = note;
    updateHover();
}

// Selects the zone that plays the clicked key. Clicks beside the keyboard, on keys without a zone
// and on silent pads change nothing, and neither does a click on the zone already selected.
void SampleIntakeWindow::keyboardPressed(QPointF at) {
    const int note = noteAt(at.x(), at.y());
    if (note < 0) return;
    const auto zone = SampleIntakeWords::zoneForKey(m_layout.zones(m_samples), note);
    if (!zone || zone->sample->isPad) return;
    if (zone->sample != m_selected) select(zone->sample);
}

// ---- pointer and drop input ----

bool SampleIntakeWindow::eventFilter(QObject* watched, QEvent* event) {
    // The cast holds only for mouse events, so the position is read when a mouse case calls this,
    // not for every event.
    const auto position = [event] { return static_cast<QMouseEvent*>(event)->position(); };
    if (watched == m_waveHost) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            try {
                wavePressed(position());
            } catch (...) {
                // After a fault no drag goes on, and the return below then lets the event pass to
                // the host.
                m_dragMarker = WaveMarker::None;
                traceFault(QStringLiteral("WavePress"), std::current_exception());
            }
            // The press is consumed only if it caught a marker; other presses go on to the host.
            return m_dragMarker != WaveMarker::None;
        case QEvent::MouseMove:
            try {
                waveMoved(position());
            } catch (...) {
                m_dragMarker = WaveMarker::None;
                traceFault(QStringLiteral("WaveDrag"), std::current_exception());
            }
            return m_dragMarker != WaveMarker::None;
        case QEvent::MouseButtonRelease:
            try {
                waveReleased(false);
            } catch (...) {
                traceFault(QStringLiteral("WaveRelease"), std::current_exception());
            }
            return false;
        case QEvent::UngrabMouse:
            try {
                waveReleased(true);
            } catch (...) {
                traceFault(QStringLiteral("WaveCapture"), std::current_exception());
            }
            return false;
        default:
            return false;
        }
    }
    if (watched == m_keyboardHost) {
        switch (event->type()) {
        case QEvent::MouseMove:
            safe(QStringLiteral("KeyHover"), [&] { keyboardMoved(position()); });
            return false;
        case QEvent::Leave:
            safe(QStringLiteral("KeyLeave"), [&] {
                // No move event arrives for a pointer that has left, so the hovered key has to be
                // cleared here.
                m_hoveredNote = -1;
                updateHover();
            });
            return false;
        case QEvent::MouseButtonPress:
            safe(QStringLiteral("KeyPress"), [&] { keyboardPressed(position()); }, QStringLiteral("Could not choose the sample: "));
            return true;
        default:
            return false;
        }
    }
    if (watched == m_root) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            try {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                const bool files = drag->mimeData() && drag->mimeData()->hasUrls();
                // Offering a copy tells the source of the drag that its files stay where they are.
                // Anything without URLs is refused, which the pointer shows before the drop.
                drag->setDropAction(files ? Qt::CopyAction : Qt::IgnoreAction);
                if (files) drag->accept();
                else drag->ignore();
            } catch (...) {
                traceFault(QStringLiteral("DragOver"), std::current_exception());
            }
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            try {
                if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return false;
                drop->acceptProposedAction();
                QStringList paths;
                // Only files on this computer; a link to the web is no file to read.
                for (const QUrl& url : drop->mimeData()->urls()) {
                    if (!url.isLocalFile()) continue;
                    const QString path = url.toLocalFile();
                    // In a mixed drop the audio files are taken and the others left out without a
                    // message; the status speaks only when nothing is left.
                    if (!path.isEmpty() && audio::ImportFormats::isAudioFile(path.toStdString())) paths.append(path);
                }
                if (paths.isEmpty()) {
                    setStatus(QStringLiteral("Only WAV, FLAC, M4A, AAC and CAF files can be added."));
                } else {
                    QPointer<SampleIntakeWindow> alive(this);
                    // The window and the paths are passed as parameters, not captured: parameters
                    // are copied into the coroutine's frame, while captures would vanish with this
                    // temporary lambda at the first suspension.
                    shell::detach(QStringLiteral("SampleIntake.Drop"), [](QPointer<SampleIntakeWindow> window, QStringList files) -> QCoro::Task<> {
                        if (!window) co_return;
                        try {
                            co_await window->addFilesAsync(files);
                        } catch (...) {
                            // The window may have been destroyed while the files were being added,
                            // so it is checked again before the fault is reported on it.
                            if (!window) co_return;
                            window->traceFault(QStringLiteral("Drop"), std::current_exception());
                            window->setStatus(QStringLiteral("Could not add the files: ") +
                                              QString::fromStdString([] {
                                                  try {
                                                      // Rethrows the fault being handled, to read its
                                                      // text; this works because the lambda is called
                                                      // inside the catch block.
                                                      throw;
                                                  } catch (const std::exception& failure) {
                                                      return std::string(failure.what());
                                                  } catch (...) {
                                                      return std::string("unknown failure");
                                                  }
                                              }()));
                        }
                    }(alive, paths));
                }
            } catch (...) {
                traceFault(QStringLiteral("Drop"), std::current_exception());
            }
            return true;
        }
    }
    return SampleIntakeWindowBase::eventFilter(watched, event);
}

}  // namespace plexa::views
