#pragma once
// piano_keyboard: a drawn piano keyboard over a range of MIDI notes, with an optional band of
// coloured zone rows above the keys. It reports presses on keys, keeps a selected note that the
// arrow keys move, answers which note lies under a point (hosts use it for hover texts) and lets
// the user drag the edges of editable zones. The keys at rest are painted once per size and
// theme variant and kept; key states, zones, veil and selection are drawn over them.
#include "Duderu.UI/Controls/Keyboard/keyboard_layout.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

namespace plexa::ui {

class KeyZone;

class PianoKeyboard : public QWidget {
  Q_OBJECT

public:
  explicit PianoKeyboard(QWidget* parent = nullptr);
  ~PianoKeyboard() override;

  int lowestNote() const { return lowestNote_; }
  void setLowestNote(int note);
  int highestNote() const { return highestNote_; }
  void setHighestNote(int note);
  QList<KeyZone*> zones() const;
  // The zones shown in the band (the caller keeps them); setting the list again is how a host
  // says that it changed.
  void setZones(const QList<KeyZone*>& zones);
  const QSet<int>& activeNotes() const { return activeNotes_; }
  void setActiveNotes(const QSet<int>& notes);
  int selectedNote() const { return selectedNote_; }
  void setSelectedNote(int note);
  double zoneRowHeight() const { return zoneRowHeight_; }
  void setZoneRowHeight(double height);
  bool showNoteLabels() const { return showNoteLabels_; }
  void setShowNoteLabels(bool show);
  bool dimOutsideSelectedZone() const { return dimOutsideSelectedZone_; }
  void setDimOutsideSelectedZone(bool dim);
  double maxKeysHeight() const { return maxKeysHeight_; }
  void setMaxKeysHeight(double height);

  // "WhiteKeyBrush", "WhiteKeyHoverBrush", "BlackKeyBrush", "BlackKeyHoverBrush",
  // "KeyEdgeBrush", "ActiveKeyBrush", "SelectedBrush", "LabelBrush", "ActiveLabelBrush",
  // "BandTrackBrush", "BandLabelBrush" and "DimBrush", each from its theme token unless set in
  // code. "LabelBrush" has no token: white keys stay light in both variants, so the octave
  // labels on them take kWhiteKeyInk unless code sets a brush.
  PanelBrushes& brushes() { return brushes_; }
  static constexpr QRgb kWhiteKeyInk = 0xFF3D4249;

  // Derived geometry of the band: rows in use, the height of one and of the whole band.
  int rows() const;
  double rowHeight() const;
  double bandAreaHeight() const;
  double renderScale() const;
  KeyboardFit fit() const;
  KeyboardLayout layout() const;

  // The note under a point of the control, or -1; over the band, the note of the column.
  int keyAt(QPointF point) const;
  // As keyAt, but -1 over the band (what presses and hover use).
  int noteAt(QPointF point) const;
  struct ZoneEdge {
    KeyZone* zone = nullptr;
    bool isLow = false;
  };
  // The editable zone edge within 5 units of the point; selected zones first.
  std::optional<ZoneEdge> edgeAt(QPointF point) const;

  // Where the octave label of a C sits in the control (empty when labels are not drawn), and the
  // colour it is painted in: over key states, veil and selection, in an ink that reads on the key.
  QRectF noteLabelRect(int note) const;
  QColor noteLabelInk(int note) const;

  int hoverNote() const { return hoverNote_; }
  int pressedNote() const { return pressedNote_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The measured size for an offered size (an infinite width counts as 600).
  QSizeF measure(QSizeF available) const;

  // Colour helpers of the drawing: a solid brush at a share of its opacity (else an invisible
  // one), and a horizontal ramp of a brush's colour to or from transparent.
  static QBrush fade(const QBrush& brush, double factor);
  static QBrush ramp(const QBrush& brush, bool rising, double alpha);

Q_SIGNALS:
  void notePressed(int note);
  void zoneEdited(plexa::ui::KeyZone* zone);
  void selectedNoteChanged(int note);

protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void hookZones();
  void endZoneDrag();
  void changed(bool measure);
  bool fixedHeight() const { return minimumHeight() == maximumHeight(); }

  // Drawing (piano_keyboard_drawing.cpp).
  void drawBand(QPainter& painter, const KeyboardLayout& layout) const;
  void drawZone(QPainter& painter, const KeyboardLayout& layout, const KeyZone& zone, bool emphasised) const;
  QString restCacheKey(const KeyboardFit& fit) const;
  const QImage& restImage(const KeyboardLayout& layout, const KeyboardFit& fit) const;
  void drawWhiteKey(QPainter& painter, const KeyboardLayout& layout, int note, double band, double kh,
                    const QBrush& fill) const;
  void drawBlackKey(QPainter& painter, const KeyboardLayout& layout, int note, double band, double bh,
                    const QBrush& fill) const;
  QBrush keyFill(int note) const;
  void drawKeyStates(QPainter& painter, const KeyboardLayout& layout, double band, double kh, double bh) const;
  void drawVeil(QPainter& painter, const KeyboardLayout& layout, double band, double kh) const;
  void drawSelectedNote(QPainter& painter, const KeyboardLayout& layout, double band, double kh, double bh) const;
  QRectF labelRect(const KeyboardLayout& layout, int note, double band, double kh) const;
  bool veiled(const KeyboardLayout& layout, int note) const;
  void drawNoteLabels(QPainter& painter, const KeyboardLayout& layout, double band, double kh) const;

  int lowestNote_ = 21;
  int highestNote_ = 108;
  QList<QPointer<KeyZone>> zones_;
  QSet<int> activeNotes_;
  int selectedNote_ = -1;
  double zoneRowHeight_ = 14;
  bool showNoteLabels_ = true;
  bool dimOutsideSelectedZone_ = false;
  double maxKeysHeight_ = 150;
  PanelBrushes brushes_;

  int hoverNote_ = -1;
  int pressedNote_ = -1;
  QPointer<KeyZone> draggedZone_;
  bool draggingLowEdge_ = false;
  int dragStartLow_ = 0;
  int dragStartHigh_ = 0;

  mutable QString restKey_;
  mutable QImage rest_;
};

}  // namespace plexa::ui
