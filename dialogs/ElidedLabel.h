#pragma once

#include <QLabel>

namespace korvane {

// A one-line label that gives way to its neighbours: it shows as many whole words of its
// text as fit, then "…", and the whole text as its tooltip when cut.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(const QString& text, QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return FFull; }

    // The part of text that fits width in metrics: whole words and "…"; as much as fits of
    // the first word when not even that does.
    static QString Elided(const QString& text, const QFontMetrics& metrics, int width);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fit();
    QString FFull;
};

} // namespace korvane
