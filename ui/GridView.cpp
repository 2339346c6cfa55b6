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

/// The heading row. Its size hint measures every heading shown with the style, and the view asks
/// for it at every layout; QHeaderView forgets it at every cell the grid changes, so a stored row
/// had all the headings measured again. The hint depends on the headings, the columns shown, the
/// font and the style only: kept until one of them changes.
class HeadingHeader : public QHeaderView
{
public:
    explicit HeadingHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true); // as the view's own header: a heading selects its column
        connect(this, &QHeaderView::sectionCountChanged, this, &HeadingHeader::forgetSizeHint);
    }

    void setModel(QAbstractItemModel *model) override
    {
        if (model == this->model()) {
            return;
        }
        for (const QMetaObject::Connection &c : std::as_const(m_modelConnections)) {
            disconnect(c);
        }
        m_modelConnections.clear();
        QHeaderView::setModel(model);
        forgetSizeHint();
        if (!model) {
            return;
        }
        m_modelConnections = {
            connect(model, &QAbstractItemModel::headerDataChanged, this,
                    [this](Qt::Orientation orientation) {
                        if (orientation == Qt::Horizontal) {
                            forgetSizeHint();
                        }
                    }),
            connect(model, &QAbstractItemModel::modelReset, this, &HeadingHeader::forgetSizeHint),
            connect(model, &QAbstractItemModel::layoutChanged, this,
                    &HeadingHeader::forgetSizeHint),
        };
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        if (!m_sizeHint.isValid()) {
            m_sizeHint = QHeaderView::sizeHint();
        }
        return m_sizeHint;
    }

    void forgetSizeHint() { m_sizeHint = QSize(); }

protected:
    void changeEvent(QEvent *event) override
    {
        QHeaderView::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            forgetSizeHint();
        }
    }

private:
    mutable QSize m_sizeHint;
    QList<QMetaObject::Connection> m_modelConnections;
};

GridView::GridView(RegisterGrid *grid, QWidget *parent)
    : QTableView(parent)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("GridVal"));
    m_heading = new HeadingHeader(this);
    setHorizontalHeader(m_heading);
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
    connect(grid, &RegisterGrid::columnHiddenChanged, this, [this](int column, bool hidden) {
        m_heading->forgetSizeHint();
        setColumnHidden(column, hidden);
    });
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
    m_heading->forgetSizeHint();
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
