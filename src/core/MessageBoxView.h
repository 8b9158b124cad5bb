#pragma once
// The message box as the message window shows it (rtbHL7): a view over the MessageBox that
// lays out only the lines in sight and follows the box at most every MessageBox::kRefreshMs.
// It keeps to the newest line while the operator has not scrolled away from it.

#include <QAbstractListModel>
#include <QListView>

class MessageBox;

class MessageBoxModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MessageBoxModel(MessageBox &box, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Takes in what the box gained and lost since the last call.
    void follow();

private:
    MessageBox &m_box;
    quint64 m_first = 0; // sequence number of row 0
    quint64 m_end = 0;   // one past the last row
    quint64 m_clears = 0;
};

class MessageBoxView : public QListView {
    Q_OBJECT
public:
    explicit MessageBoxView(MessageBox &box, QWidget *parent = nullptr);

    // The text shown, lines separated by CR LF (tests, copying).
    QString toPlainText() const;

private:
    void follow();
    MessageBoxModel *m_model;
};
