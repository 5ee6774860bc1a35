#pragma once
// SectionPanel: a card with a header strip (chevron, title in capitals, subtitle, header
// content) over its content; a left press on the strip collapses or expands it while it is
// collapsible.
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace plexa::ui {

class Glyph;

// The header as the title shows it: upper case (invariant), a null text without a header.
QString sectionTitleText(const QVariant& header);

class SectionPanel : public QWidget {
  Q_OBJECT
public:
  explicit SectionPanel(QWidget* parent = nullptr);

  QVariant header() const { return m_header; }
  void setHeader(const QVariant& header);
  QString titleText() const { return m_titleText; }
  QString subtitle() const { return m_subtitle->text(); }
  void setSubtitle(const QString& subtitle);
  bool isCollapsible() const { return m_isCollapsible; }
  void setIsCollapsible(bool collapsible);
  bool isExpanded() const { return m_isExpanded; }
  void setIsExpanded(bool expanded);
  QWidget* headerContent() const { return m_headerContent; }
  void setHeaderContent(QWidget* content);
  QWidget* content() const { return m_content; }
  void setContent(QWidget* content);
  bool hasPseudoClass(const QString& name) const { return name == ":collapsed" && !m_isExpanded; }

Q_SIGNALS:
  void isExpandedChanged(bool expanded);

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void applyExpanded();

  QVariant m_header;
  QString m_titleText;
  bool m_isCollapsible = true;
  bool m_isExpanded = true;
  QWidget* m_headerHit = nullptr;
  Glyph* m_chevron = nullptr;
  QLabel* m_title = nullptr;
  QLabel* m_subtitle = nullptr;
  QHBoxLayout* m_headerRow = nullptr;
  QWidget* m_divider = nullptr;
  QVBoxLayout* m_body = nullptr;
  QPointer<QWidget> m_headerContent;
  QPointer<QWidget> m_content;
};

}  // namespace plexa::ui
