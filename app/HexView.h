// The hex view: the whole open file as rows of offset, 16 bytes and their
// ASCII. Only the rows on screen are painted, straight from the file's
// mapped view, so a file of any size scrolls at once. The cursor is the
// logic's (TfrmMain::HexOffset); bytes written since the Open are coloured.
#pragma once

#include <QAbstractScrollArea>

class QLabel;
class TfrmMain;

class THexView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  THexView(TfrmMain& frm, QLabel* status, QWidget* parent = nullptr);
  // The file, the cursor or the patched bytes changed.
  void Refresh();
  int RowHeight() const;
  // The first row on screen.
  std::uint64_t TopRow() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::uint64_t Rows() const;
  int PageRows() const;
  void MoveTo(std::uint64_t offset);
  void UpdateBar();

  TfrmMain& frm_;
  QLabel* status_;
  int charWidth_ = 8;
};
