#pragma once

#include "acquisition/RegisterGrid.h"

#include <QPointer>
#include <QTableView>

class HeadingHeader;

/// The register grid GridVal on screen. Row 0 of the grid (the headings) is shown as the
/// header; hidden columns and column widths follow the grid, which sizes them from the texts
/// it keeps track of, measured here in this view's fonts.
class GridView : public QTableView
{
    Q_OBJECT
public:
    /// Height of a data row in pixels.
    static constexpr int RowHeight = 21;

    explicit GridView(RegisterGrid *grid, QWidget *parent = nullptr);
    ~GridView() override;

    [[nodiscard]] RegisterGrid *grid() const { return m_grid.data(); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyLayout();
    void applyColumns(int first, int last);
    void installMeasure();
    [[nodiscard]] int measure(const QString &text, int column, bool heading) const;

    QPointer<RegisterGrid> m_grid;
    HeadingHeader *m_heading = nullptr;
    bool m_following = true;  // scrolled to the bottom when rows last came
    bool m_inserting = false; // between the grid's announcing rows and their arrival
};
