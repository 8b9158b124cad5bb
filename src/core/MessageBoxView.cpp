/*
 * A list model mirrors a window of the MessageBox by sequence numbers, from m_first up to m_end,
 * and also keeps the box's clear count. Rows are fetched from the box on demand. On each changed
 * signal, the view notes whether it was at the bottom. It then lets the model report rows lost at
 * the top and gained at the end, or a reset after a clear, and scrolls to the bottom only if it
 * had been there.
 */
#include "MessageBoxView.h"

#include "CommLog.h"

#include <QScrollBar>

MessageBoxModel::MessageBoxModel(MessageBox &box, QObject *parent)
    : QAbstractListModel(parent), m_box(box)
{
    m_first = box.first();
    m_end = box.end();
    m_clears = box.clears();
}

int MessageBoxModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_end - m_first);
}

QVariant MessageBoxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    // Row r maps to sequence number m_first + r.
    return m_box.line(m_first + quint64(index.row()));
}

void MessageBoxModel::follow()
{
    const quint64 first = m_box.first();
    const quint64 end = m_box.end();
    const quint64 clears = m_box.clears();
    // Cleared, or everything shown has gone: start again.
    if (clears != m_clears || first >= m_end) {
        beginResetModel();
        m_first = first;
        m_end = end;
        m_clears = clears;
        endResetModel();
        return;
    }
    if (first > m_first) {
        beginRemoveRows(QModelIndex(), 0, int(first - m_first) - 1);
        m_first = first;
        endRemoveRows();
    }
    if (end > m_end) {
        // With m_first 13, m_end 20 and end 22, rows 7..8 are inserted.
        beginInsertRows(QModelIndex(), int(m_end - m_first), int(end - m_first) - 1);
        m_end = end;
        endInsertRows();
    }
}

MessageBoxView::MessageBoxView(MessageBox &box, QWidget *parent)
    : QListView(parent), m_model(new MessageBoxModel(box, this))
{
    setModel(m_model);
    setUniformItemSizes(true); // only the lines in sight are laid out
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextElideMode(Qt::ElideNone);
    connect(&box, &MessageBox::changed, this, &MessageBoxView::follow);
    scrollToBottom();
}

void MessageBoxView::follow()
{
    QScrollBar *bar = verticalScrollBar();
    // Measured before the model changes, since inserted rows move the maximum. Being one step
    // short still counts as at the end.
    const bool atEnd = bar->value() >= bar->maximum() - 1;
    m_model->follow();
    if (atEnd)
        scrollToBottom();
}

QString MessageBoxView::toPlainText() const
{
    QStringList lines;
    for (int r = 0; r < m_model->rowCount(); ++r)
        lines << m_model->data(m_model->index(r), Qt::DisplayRole).toString();
    return lines.join(QStringLiteral("\r\n"));
}
