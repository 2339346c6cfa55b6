#include "ui/GridView.h"

#include "acquisition/RegisterGrid.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

namespace {

// The fixed cells (the number column) are drawn bold, like the heading row.
class FixedColumnDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == 0) {
            option->font.setBold(true);
        }
    }
};

} // namespace

GridView::GridView(RegisterGrid *grid, QWidget *parent)
    : QTableView(parent)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("GridVal"));
    setModel(grid);
    setItemDelegate(new FixedColumnDelegate(this));
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ContiguousSelection);
    setSortingEnabled(false);
    setWordWrap(false);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));

    QHeaderView *h = horizontalHeader();
    h->setSectionsMovable(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setMinimumSectionSize(1);
    h->setHighlightSections(false);
    h->setFixedHeight(RegisterGrid::HeadingRowHeight);
    QFont bold = h->font();
    bold.setBold(true);
    h->setFont(bold);

    // Uniform rows: the header never asks the model about a row's size.
    QHeaderView *v = verticalHeader();
    v->hide();
    v->setSectionResizeMode(QHeaderView::Fixed);
    v->setMinimumSectionSize(1);
    v->setDefaultSectionSize(RowHeight);

    installMeasure();
    connect(grid, &QAbstractItemModel::modelReset, this, &GridView::applyLayout);
    connect(grid, &QAbstractItemModel::columnsInserted, this,
            [this](const QModelIndex &, int first, int last) { applyColumns(first, last); });
    // Rows come at the bottom: an operator looking at the newest row keeps seeing the newest;
    // one who scrolled back to read older rows is left there.
    connect(grid, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        executeDelayedItemsLayout(); // the scroll range of the rows there are now
        const QScrollBar *bar = verticalScrollBar();
        m_following = bar->value() >= bar->maximum();
        m_inserting = true;
    });
    connect(grid, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int) {
                if (first == 0) {
                    applyLayout();
                }
                if (m_following) {
                    scrollToBottom();
                }
                m_inserting = false;
            });
    // While following, the bar goes to the new bottom as soon as the range grows, before the
    // layout places the rows at the old bottom: with the heading row hidden, the header finds
    // the place of a row by counting the rows above it, a cost that grows with the grid, but
    // the place of the bottom at once.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_inserting && m_following) {
            verticalScrollBar()->setValue(maximum);
        }
    });
    connect(grid, &QAbstractItemModel::rowsRemoved, this, &GridView::applyLayout);
    connect(grid, &RegisterGrid::columnHiddenChanged, this, &QTableView::setColumnHidden);
    connect(grid, &RegisterGrid::columnWidthChanged, this, &QTableView::setColumnWidth);
    // A column the operator widens keeps that width in the grid (and so in the grid file).
    // Hiding a section first shrinks it to 0, which is no width of the column's own.
    connect(h, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (m_grid && size > 0) {
            m_grid->setColumnWidth(column, size);
        }
    });
    applyLayout();
    grid->sizeColumnsToContents();
}

GridView::~GridView()
{
    if (m_grid) {
        m_grid->setTextMeasure({});
    }
}

void GridView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (m_grid && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        installMeasure();
        m_grid->sizeColumnsToContents();
    }
}

void GridView::applyLayout()
{
    // Row 0 is in the header already.
    setRowHidden(0, m_grid->fixedRowCount() > 0);
    horizontalHeader()->setVisible(m_grid->fixedRowCount() > 0);
    applyColumns(0, m_grid->columnCount() - 1);
}

void GridView::applyColumns(int first, int last)
{
    for (int column = first; column <= last; ++column) {
        setColumnHidden(column, m_grid->isColumnHidden(column));
        setColumnWidth(column, m_grid->columnWidth(column));
    }
}

void GridView::installMeasure()
{
    m_grid->setTextMeasure([this](const QString &text, int column, bool heading) {
        return measure(text, column, heading);
    });
}

int GridView::measure(const QString &text, int column, bool heading) const
{
    // What the style needs to draw the text whole, as resizeColumnsToContents would find,
    // without its extra margin.
    if (heading) {
        QStyleOptionHeader option;
        option.initFrom(horizontalHeader());
        option.fontMetrics = QFontMetrics(horizontalHeader()->font());
        option.text = text;
        option.textAlignment = horizontalHeader()->defaultAlignment();
        return style()
            ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), horizontalHeader())
            .width();
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = text;
    option.font.setBold(column == 0);
    option.fontMetrics = QFontMetrics(option.font);
    const int grid = showGrid() ? 1 : 0;
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width() +
           grid;
}
