// Tab "【7】下拉词采集": seed words in, the marketplaces' suggestion words
// out. The collection runs on a worker and streams its words into the output
// box in batches; 停止 ends it and keeps the words found.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <memory>

#include "ui/tab_page.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace quillark::ui {

class SuggestTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  explicit SuggestTab(QWidget* parent = nullptr);
  ~SuggestTab() override;

  QWidget* Widget() override { return this; }
  QString Caption() const override;
  // The running collection's pass, requests and words, and the seeds the
  // last run left out past a pass's bound (kept after it ends, until the
  // next 采集数据 or 清空数据); empty when there is nothing to say.
  QString ProgressText() const override;

  // The input box's text at start (line feeds, as the box holds it).
  static QString SampleText();
  // Where 导出TXT writes: the program's own folder when it can be written,
  // else the user's documents folder (see FolderToWrite), unless a test
  // moves it.
  void SetExportDirectory(const QString& directory) { exportDirectory_ = directory; }
  QString ExportPath() const;
  // The user dictionary 加入分词词典 adds to: user-words.txt in the data
  // folder, unless a test moves it.
  void SetUserWordsPath(const QString& path) { userWordsPath_ = path; }
  QString UserWordsPath() const;
  bool Running() const { return run_ != nullptr; }

  QPlainTextEdit* InputBox() const { return input_; }
  QPlainTextEdit* OutputBox() const { return output_; }

  // Handlers, public so the tests drive them as the controls do.
  void Collect();
  void Stop();
  void Dedupe();
  void Copy();
  void Export();
  void Clear();
  // Adds the output box's words to the user dictionary, on a worker.
  void AddToWordDictionary();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Run;
  struct ExportPlace {
    QString path;
    bool away = false;  // not beside the program: the message names it
  };
  ExportPlace ExportTarget() const;
  void ApplyRunState();
  // Moves words the worker found into the output box, a bounded batch per
  // call so the window never stalls on a large one.
  void FlushWords(const std::shared_ptr<Run>& run);
  void RunEnded(const std::shared_ptr<Run>& run, bool completed);
  void WordsAdded(const QString& path, bool ok, std::size_t added, const QString& error);

  QPlainTextEdit* input_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  std::array<QCheckBox*, 6> sources_{};
  QSlider* loops_ = nullptr;
  QLabel* loopsLabel_ = nullptr;
  QPushButton* collect_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* dedupe_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* addWords_ = nullptr;
  QString exportDirectory_;  // empty: chosen at each export
  QString userWordsPath_;    // empty: the data folder's
  QString leftOut_;  // the seeds the last run left out, per pass
  std::shared_ptr<Run> run_;  // the running collection, null when none
};

}  // namespace quillark::ui
