#pragma once
// instrument: ties a region of a window to one instrument family of the theme (its face, print,
// accent, cap and display colours). The family prefix ("Smp") is set on a container and
// inherited by everything inside; drawn controls ask for a role colour ("Face") and get the
// family's token ("SmpFace") or a generic fall-back token. A container may also opt in to
// remapping: its subtree's generic tokens and platform control keys are then overridden with
// colours derived from the family, so stock widgets inside take the instrument's colours too.
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QLinearGradient>
#include <QString>

#include <optional>
#include <string_view>

class QWidget;

namespace plexa::ui {

class Instrument {
public:
  // The effective family prefix: the widget's own setting or its nearest ancestor's; empty
  // (null) when none is set.
  static QString paletteOf(const QWidget* widget);
  // Sets (or, with a null string, clears) the widget's own family and tells its subtree.
  static void setPalette(QWidget* widget, const QString& palette);

  static bool remaps(const QWidget* widget);
  // Opting in or out remaps the widget's own overrides at once.
  static void setRemaps(QWidget* widget, bool remaps);

  // The family's role token, else the fall-back token (none when no key is given); Qt::NoBrush
  // when nothing is found.
  static QBrush brush(const QWidget* widget, const QString& role, std::string_view fallbackKey = {});
  // A two-stop gradient over the filled shape: top-left to bottom-right when diagonal, else top
  // to bottom.
  static QBrush gradient(const QColor& from, const QColor& to, bool diagonal);
  // The colour of a key as the dark variant holds it (family tokens are the same in both),
  // from the widget's overrides outwards; none when the key holds no colour.
  static std::optional<QColor> find(const QWidget* widget, const QString& key);
  // Rewrites the widget's own overrides from its family (or removes them when not remapping).
  static void remap(QWidget* widget);
  // Lightens (amount >= 0, towards white) or darkens (towards black) red, green and blue,
  // truncating; alpha stays.
  static QColor lift(const QColor& colour, double amount);
  // The colour a painter takes from a brush: a solid brush's colour, else transparent white.
  static QColor colourOf(const QBrush& brush);

  // Sent to a widget and each of its descendants after inherited panel colours (the family or
  // a section's accents) of that subtree changed.
  static QEvent::Type paletteChangeEvent();
  // Sends that event through the subtree, remaps the widgets that remap, and repaints.
  static void announceChange(QWidget* widget);
};

}  // namespace plexa::ui
