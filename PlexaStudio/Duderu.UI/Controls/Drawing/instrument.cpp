#include "Duderu.UI/Controls/Drawing/instrument.hpp"

#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Duderu.UI/Themes/token_aliases.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <array>

namespace plexa::ui {
namespace {

constexpr const char* kPaletteProperty = "instrumentPalette";
constexpr const char* kRemapsProperty = "instrumentRemaps";

struct RemapRow {
  const char* token;
  const char* role;
  double alphaFactor;
  double lift;
};

// Generic tokens and the family role each one takes when a subtree remaps.
constexpr std::array<RemapRow, 39> kRemapRows = {{
    {"SurfaceBase", "Face", 1, 0},           {"SurfacePanel", "Face", 0.55, 0},
    {"SurfaceRaised", "FaceHi", 0.55, 0},    {"SurfaceSelected", "Accent", 0.16, 0},
    {"SurfaceControl", "Cap", 1, 0},         {"SurfaceControlHover", "CapHi", 1, 0},
    {"SurfaceControlPressed", "Cap", 1, -0.25}, {"SurfaceInset", "Display", 1, 0},
    {"SurfaceOverlay", "FaceHi", 1, 0},      {"HoverOverlay", "Print", 0.07, 0},
    {"PressedOverlay", "Print", 0.12, 0},    {"BorderSubtle", "PrintDim", 0.22, 0},
    {"BorderDefault", "PrintDim", 0.4, 0},   {"BorderStrong", "PrintDim", 0.65, 0},
    {"BorderSelected", "Accent", 1, 0},      {"TextPrimary", "Print", 1, 0},
    {"TextSecondary", "Print", 0.8, 0},      {"TextTertiary", "PrintDim", 1, 0},
    {"TextDisabled", "PrintDim", 0.5, 0},    {"TextOnAccent", "Face", 1, -0.3},
    {"AccentPrimary", "Accent", 1, 0},       {"AccentHover", "Accent", 1, 0.14},
    {"AccentPressed", "Accent", 1, -0.16},   {"AccentMuted", "Accent", 0.45, 0},
    {"AccentSubtle", "Accent", 0.14, 0},     {"MeterTrack", "Display", 1, 0},
    {"KnobCap", "Cap", 1, 0},                {"KnobCapHover", "CapHi", 1, 0},
    {"KnobArc", "Accent", 1, 0},             {"KnobArcActive", "Accent", 1, 0.14},
    {"KnobPointer", "Print", 1, 0},          {"KnobScale", "PrintDim", 1, 0},
    {"KnobTrack", "Display", 1, 0},          {"KnobWell", "Display", 1, 0},
    {"GraphFill", "Display", 1, 0},          {"GraphGrid", "PrintDim", 0.18, 0},
    {"GraphGridStrong", "PrintDim", 0.32, 0}, {"GraphCurve", "Accent", 1, 0},
    {"GraphCurveFill", "Accent", 0.18, 0},
}};

// The stock slider's accent keys, which the alias table does not carry.
constexpr std::array<const char*, 6> kSliderAccentKeys = {
    "SliderThumbBackground",        "SliderThumbBackgroundPointerOver",
    "SliderThumbBackgroundPressed", "SliderTrackValueFill",
    "SliderTrackValueFillPointerOver", "SliderTrackValueFillPressed"};

// Waits for a widget to be placed under a parent, then remaps it once.
class AttachWatcher : public QObject {
public:
  static AttachWatcher& instance() {
    static AttachWatcher watcher;
    return watcher;
  }

  void watch(QWidget* widget) {
    if (pending_.contains(widget)) return;
    pending_.insert(widget);
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, [this, widget] { pending_.remove(widget); });
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ParentChange) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->parentWidget()) return false;
    widget->removeEventFilter(this);
    pending_.remove(widget);
    Instrument::remap(widget);
    return false;
  }

private:
  QSet<QWidget*> pending_;
};

QString localKey(std::string_view key) { return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace

QString Instrument::paletteOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant value = w->property(kPaletteProperty);
    if (value.isValid()) return value.toString();
  }
  return {};
}

void Instrument::setPalette(QWidget* widget, const QString& palette) {
  if (!widget) return;
  widget->setProperty(kPaletteProperty, palette.isNull() ? QVariant() : QVariant(palette));
  announceChange(widget);
}

bool Instrument::remaps(const QWidget* widget) {
  return widget && widget->property(kRemapsProperty).toBool();
}

void Instrument::setRemaps(QWidget* widget, bool remaps) {
  if (!widget) return;
  widget->setProperty(kRemapsProperty, remaps);
  remap(widget);
}

QBrush Instrument::brush(const QWidget* widget, const QString& role, std::string_view fallbackKey) {
  const QString palette = paletteOf(widget);
  if (!palette.isEmpty()) {
    QBrush found = DesignTokens::brush(widget, palette + role);
    if (found.style() != Qt::NoBrush) return found;
  }
  if (fallbackKey.empty()) return QBrush();
  return DesignTokens::brush(widget, fallbackKey);
}

QBrush Instrument::gradient(const QColor& from, const QColor& to, bool diagonal) {
  QLinearGradient g(0, 0, diagonal ? 1 : 0, 1);
  g.setCoordinateMode(QGradient::ObjectBoundingMode);
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  return QBrush(g);
}

std::optional<QColor> Instrument::find(const QWidget* widget, const QString& key) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const std::optional<ResourceValue> local = DesignTokens::localResource(w, key);
    if (!local) continue;
    if (local->kind == ResourceKind::Colour || local->kind == ResourceKind::Brush) return local->color;
    return std::nullopt;
  }
  const QByteArray utf8 = key.toUtf8();
  const std::optional<ResourceValue> value =
      Theme::instance().resource(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                                 ThemeVariant::Dark);
  if (!value || (value->kind != ResourceKind::Colour && value->kind != ResourceKind::Brush))
    return std::nullopt;
  return value->color;
}

void Instrument::remap(QWidget* widget) {
  if (!widget) return;
  const bool wantsRemap = remaps(widget);
  if (wantsRemap && !widget->parentWidget() && widget->isWindow() && !widget->isVisible())
    AttachWatcher::instance().watch(widget);
  const QString palette = paletteOf(widget);
  const bool active = wantsRemap && !palette.isEmpty();

  QHash<QString, QColor> computed;
  for (const RemapRow& row : kRemapRows) {
    const QString token = QString::fromLatin1(row.token);
    const std::optional<QColor> role =
        active ? find(widget, palette + QString::fromLatin1(row.role)) : std::nullopt;
    if (!role) {
      DesignTokens::clearLocal(widget, token);
      DesignTokens::clearLocal(widget, token + QStringLiteral("Color"));
      continue;
    }
    QColor colour = lift(*role, row.lift);
    colour.setAlpha(static_cast<int>(roundHalfEven(colour.alpha() * row.alphaFactor)));
    computed.insert(token, colour);
    DesignTokens::setLocal(widget, token, colour);
  }
  for (const TokenAlias& alias : TokenAliases::all()) {
    const QString key = localKey(alias.key);
    const auto it = computed.constFind(localKey(alias.token));
    if (it == computed.constEnd()) {
      DesignTokens::clearLocal(widget, key);
      continue;
    }
    DesignTokens::setLocal(widget, key, *it);
  }
  const auto accent = computed.constFind(QStringLiteral("AccentPrimary"));
  for (const char* key : kSliderAccentKeys) {
    if (accent == computed.constEnd()) {
      DesignTokens::clearLocal(widget, QString::fromLatin1(key));
      continue;
    }
    DesignTokens::setLocal(widget, QString::fromLatin1(key), *accent);
  }
  widget->update();
}

QColor Instrument::lift(const QColor& colour, double amount) {
  auto channel = [amount](int ch) {
    const double v = amount >= 0 ? ch + (255 - ch) * amount : ch * (1 + amount);
    return std::clamp(static_cast<int>(v), 0, 255);
  };
  QColor out = QColor::fromRgb(channel(colour.red()), channel(colour.green()), channel(colour.blue()));
  out.setAlpha(colour.alpha());
  return out;
}

QColor Instrument::colourOf(const QBrush& brush) {
  if (brush.style() == Qt::SolidPattern) return brush.color();
  return QColor::fromRgba(0x00FFFFFFu);
}

void Instrument::announceChange(QWidget* widget) {
  if (!widget) return;
  QList<QWidget*> widgets = widget->findChildren<QWidget*>();
  widgets.prepend(widget);
  for (QWidget* each : widgets) {
    QEvent event(paletteChangeEvent());
    QCoreApplication::sendEvent(each, &event);
    if (remaps(each)) remap(each);
    each->updateGeometry();
    each->update();
  }
}

QEvent::Type Instrument::paletteChangeEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace plexa::ui
