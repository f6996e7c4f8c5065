/*
 * Builds tab 7 and drives a suggestion collection on a worker. Collect takes a snapshot of the
 * checked sources, the loop count and the seeds (GBK with CR LF). It then starts
 * CollectSuggestions with callbacks that count requests and words and push each word into the
 * shared Run. The worker only appends to Run::pending under its mutex, posting one FlushWords when
 * none is scheduled. FlushWords, on the window thread, moves up to kWordsPerTurn words into the
 * output box and reposts itself while more wait. RunEnded drains the rest before clearing run_ and
 * re-enabling the buttons.
 */
#include "ui/keywords/suggest_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextCursor>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/io/atomic_file.h"
#include "core/keywords/suggestions.h"
#include "core/session/session_store.h"
#include "core/threads/threads.h"
#include "core/words/segmenter.h"
#include "ui/item/program_folder.h"
#include "ui/message_box.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/window_handle.h"

namespace quillark::ui {

namespace {

// Words moved into the box per event-loop turn while a run streams.
constexpr std::size_t kWordsPerTurn = 500;

// One object name per source, in the order of AllSuggestionSources(), since the constructor pairs
// them by index.
constexpr const char* kSourceNames[kSuggestionSourceCount] = {
    "选择框下拉淘宝搜索", "选择框下拉天猫搜索", "选择框下拉淘宝APP",
    "选择框下拉天猫APP", "选择框下拉京东搜索", "选择框下拉京东搜索相关词"};

// E.g. 2 gives "查询循环次数  2  次", the same form as the label's starting text for 1.
QString LoopsCaption(int n) { return U("查询循环次数  ") + QString::number(n) + U("  次"); }

// The boxes hold line feeds; core texts break lines with CR LF.
std::string BoxToGbk(const QPlainTextEdit* box) {
  QString text = box->toPlainText();
  // E.g. "a\nb" becomes "a\r\nb" before the GBK conversion.
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return ToGbk(text);
}

}  // namespace

// One collection: its stop, and the words found but not yet in the box.
struct SuggestTab::Run {
  // Shared, so the worker's scope and the tab's Stop and destructor act on the same token.
  std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
  std::mutex mutex;
  // The worker appends at the back and FlushWords takes from the front, both under the mutex.
  std::vector<std::string> pending;  // GBK, in order found
  // True from the moment a FlushWords is posted until it runs, so the worker posts once per batch,
  // not once per word.
  std::atomic<bool> scheduled{false};
  // Written by the worker's callbacks and read by ProgressText on the window thread, hence atomic;
  // pass starts at 1 so progress reads "第 1 / n 遍" before the first request.
  std::atomic<int> pass{1}, passCount{1}, requests{0}, words{0};
};

SuggestTab::SuggestTab(QWidget* parent) : QWidget(parent) {
  input_ = new QPlainTextEdit(SampleText(), this);
  input_->setObjectName(U("编辑框下拉词输入"));
  input_->installEventFilter(this);
  output_ = new QPlainTextEdit(this);
  output_->setObjectName(U("编辑框下拉词输出"));
  // A long run appends millions of words; an undo record for each would
  // double what the box holds.
  output_->setUndoRedoEnabled(false);

  auto* group = new QGroupBox(U("功能选择"), this);
  group->setObjectName(U("分组框14"));
  auto* grid = new QGridLayout(group);
  for (std::size_t i = 0; i < kSuggestionSourceCount; ++i) {
    // The caption comes from the core in GBK.
    sources_[i] = new QCheckBox(FromGbk(SuggestionSourceCaption(AllSuggestionSources()[i])), group);
    sources_[i]->setObjectName(U(kSourceNames[i]));
    // Only the first two sources start checked.
    sources_[i]->setChecked(i < 2);
    // Two per row: the six boxes fill rows 0 to 2, leaving rows 3 and 4 for the loop label and
    // slider.
    grid->addWidget(sources_[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  loops_ = new QSlider(Qt::Horizontal, group);
  loops_->setObjectName(U("滑块条下拉词"));
  // One to three passes; a page step of 1 makes a click on the track move one pass.
  loops_->setRange(1, 3);
  loops_->setValue(1);
  loops_->setPageStep(1);
  loopsLabel_ = Label("透明标签下拉词循环次数", "查询循环次数  1  次", group);
  grid->addWidget(loopsLabel_, 3, 0, 1, 2);
  grid->addWidget(loops_, 4, 0, 1, 2);
  collect_ = Button("按钮下拉词采集", "采集数据", group);
  stop_ = Button("按钮下拉词停止", "停止", group);
  dedupe_ = Button("按钮下拉词去重", "去除重复", group);
  auto* copy = Button("按钮下拉词复制", "复制结果", group);
  auto* exportButton = Button("按钮下拉词导出", "导出TXT", group);
  clear_ = Button("按钮下拉词清空", "清空数据", group);
  addWords_ = Button("按钮下拉词加入分词词典", "加入分词词典", group);
  grid->addWidget(collect_, 5, 0);
  grid->addWidget(stop_, 5, 1);
  grid->addWidget(dedupe_, 6, 0);
  grid->addWidget(copy, 6, 1);
  grid->addWidget(exportButton, 7, 0);
  grid->addWidget(clear_, 7, 1);
  grid->addWidget(addWords_, 8, 0, 1, 2);
  grid->setRowStretch(9, 1);

  auto* inputColumn = new QVBoxLayout;
  inputColumn->addWidget(Label("透明标签12", "查询词输入：", this));
  inputColumn->addWidget(input_, 1);
  auto* outputColumn = new QVBoxLayout;
  outputColumn->addWidget(Label("透明标签13", "查询结果输出：", this));
  outputColumn->addWidget(output_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(inputColumn, 2);
  layout->addLayout(outputColumn, 3);
  layout->addWidget(group, 0);

  connect(loops_, &QSlider::valueChanged, this, [this](int n) { loopsLabel_->setText(LoopsCaption(n)); });
  connect(collect_, &QPushButton::clicked, this, &SuggestTab::Collect);
  connect(stop_, &QPushButton::clicked, this, &SuggestTab::Stop);
  connect(dedupe_, &QPushButton::clicked, this, &SuggestTab::Dedupe);
  connect(copy, &QPushButton::clicked, this, &SuggestTab::Copy);
  connect(exportButton, &QPushButton::clicked, this, &SuggestTab::Export);
  connect(clear_, &QPushButton::clicked, this, &SuggestTab::Clear);
  connect(addWords_, &QPushButton::clicked, this, &SuggestTab::AddToWordDictionary);
  // With no run: collect, dedupe and clear enabled, stop disabled.
  ApplyRunState();
}

SuggestTab::~SuggestTab() {
  // The worker's lambda holds its own reference to the Run, so cancelling is all the destructor
  // does to it.
  if (run_) run_->token->Cancel();
}

QString SuggestTab::Caption() const { return U("【7】下拉词采集"); }

QString SuggestTab::SampleText() {
  return U("输入举例\n每行一个词\n回车换行\n连衣裙女\n连衣裙夏\n连衣裙 蕾丝\n吊带裙\n\n");
}

QString SuggestTab::ExportPath() const { return ExportTarget().path; }

SuggestTab::ExportPlace SuggestTab::ExportTarget() const {
  // An explicit directory is never reported away, since WriteFolder's `away` defaults to false.
  const WriteFolder folder = exportDirectory_.isEmpty() ? FolderToWrite(WriteUse::Files) : WriteFolder{exportDirectory_};
  return {QDir(folder.path).filePath(U("下拉词采集结果.txt")), folder.away};
}

QString SuggestTab::ProgressText() const {
  // Without a run only the left-out note is shown, and an empty text when there is none.
  if (!run_) return leftOut_.isEmpty() ? QString() : U("下拉词采集：") + leftOut_;
  QString text = U("下拉词采集：第 ") + QString::number(run_->pass.load()) + U(" / ") +
                 QString::number(run_->passCount.load()) + U(" 遍，已请求 ") + QString::number(run_->requests.load()) +
                 U(" 次，得到 ") + QString::number(run_->words.load()) + U(" 个词");
  if (!leftOut_.isEmpty()) text += U("，") + leftOut_;
  return text;
}

void SuggestTab::ApplyRunState() {
  const bool running = run_ != nullptr;
  collect_->setEnabled(!running);
  dedupe_->setEnabled(!running);
  clear_->setEnabled(!running);
  stop_->setEnabled(running);
}

bool SuggestTab::eventFilter(QObject* watched, QEvent* event) {
  // Focus empties the box only while it still shows the sample, so typed or
  // pasted seeds survive a refocus or a switch to another window.
  if (watched == input_ && event->type() == QEvent::FocusIn && input_->toPlainText() == SampleText())
    input_->clear();
  // The event is not consumed, so the box still receives its focus.
  return QWidget::eventFilter(watched, event);
}

void SuggestTab::Collect() {
  if (run_) return;
  SuggestionSourceSet sources{};
  // SuggestionSourceSet is indexed like the checkboxes.
  for (std::size_t i = 0; i < kSuggestionSourceCount; ++i) sources[i] = sources_[i]->isChecked();
  const int loops = loops_->value();
  std::string seeds = BoxToGbk(input_);

  auto run = std::make_shared<Run>();
  // Set before the worker starts, so the first ProgressText already shows the total passes.
  run->passCount = loops;
  WindowHandle<SuggestTab> tab(this);
  auto work = [run, tab, sources, loops, seeds = std::move(seeds)] {
    // Opened before the collection, so the token that Stop or the destructor cancels covers all of
    // it.
    CancelScope scope(run->token);
    SuggestionCallbacks callbacks;
    callbacks.word = [run, tab](const std::string& w) {
      {
        std::lock_guard lock(run->mutex);
        run->pending.push_back(w);
      }
      ++run->words;
      // Only the call that turns the flag from false to true posts. E.g. 10,000 words arriving
      // between two turns cause a single post.
      if (!run->scheduled.exchange(true))
        tab.Post([run](SuggestTab& t) { t.FlushWords(run); });
    };
    callbacks.request = [run](const SuggestionRequestReport& r) {
      // The pass comes from each report, so the progress shows the pass of the latest request.
      run->pass = r.pass;
      ++run->requests;
    };
    // The note is built on the window thread because leftOut_ belongs to the tab; notes from
    // several passes join with "，".
    callbacks.seedsLeftOut = [tab](int pass, std::size_t leftOut) {
      tab.Post([pass, leftOut](SuggestTab& t) {
        if (!t.leftOut_.isEmpty()) t.leftOut_ += U("，");
        t.leftOut_ += U("第 ") + QString::number(pass) + U(" 遍只查询前 ") + QString::number(kMaxSeedsPerPass) +
                      U(" 个种子词，其余 ") + QString::number(leftOut) + U(" 个未查询");
      });
    };
    bool completed = false;
    try {
      // Any exception counts as not completed, so RunEnded still runs and the buttons come back.
      completed = CollectSuggestions(seeds, sources, loops, callbacks);
    } catch (...) {
      completed = false;
    }
    tab.Post([run, completed](SuggestTab& t) { t.RunEnded(run, completed); });
  };
  // The previous run's note is dropped at each start.
  leftOut_.clear();
  run_ = run;
  // run_ is set before the start so ApplyRunState sees it; if the worker does not start it is
  // reset and the buttons stay enabled.
  if (!RunInWorker(std::move(work))) run_.reset();
  ApplyRunState();
}

void SuggestTab::Stop() {
  if (run_) run_->token->Cancel();
}

void SuggestTab::FlushWords(const std::shared_ptr<Run>& run) {
  constexpr std::size_t limit = kWordsPerTurn;
  std::vector<std::string> words;
  bool more = false;
  {
    std::lock_guard lock(run->mutex);
    // Reset inside the lock, so a word pushed after this point schedules a fresh flush.
    run->scheduled = false;
    if (run->pending.size() <= limit) {
      words.swap(run->pending);
    } else {
      // E.g. 1,200 waiting words go in as 500, 500 and 200 over three turns.
      words.assign(std::make_move_iterator(run->pending.begin()),
                   std::make_move_iterator(run->pending.begin() + static_cast<long>(limit)));
      run->pending.erase(run->pending.begin(), run->pending.begin() + static_cast<long>(limit));
      more = true;
      // Stays true, because this call reposts itself and the worker need not post again.
      run->scheduled = true;
    }
  }
  if (more) {
    WindowHandle<SuggestTab> tab(this);
    tab.Post([run](SuggestTab& t) { t.FlushWords(run); });
  }
  // Nothing came in since the last batch; the box is left alone.
  if (words.empty()) return;
  std::string batch;
  for (const std::string& w : words) {
    batch += w;
    // Each word ends in a line feed, so the next batch starts on a fresh line.
    batch += '\n';
  }
  // Appended at the very end as plain text, never as a new paragraph, so
  // the box gains exactly one line per word.
  QTextCursor cursor(output_->document());
  cursor.movePosition(QTextCursor::End);
  // One GBK conversion and one insertion per batch.
  cursor.insertText(FromGbk(batch));
}

void SuggestTab::RunEnded(const std::shared_ptr<Run>& run, bool completed) {
  // The words still waiting go in first, a batch per turn, so the message
  // follows the last word and the window stays responsive meanwhile.
  bool waiting = false;
  {
    std::lock_guard lock(run->mutex);
    // pending is shared with the worker, so it is read under the lock.
    waiting = !run->pending.empty();
  }
  if (waiting) {
    FlushWords(run);
    // After one batch the end handling is posted again. E.g. 1,200 words left take three turns
    // before the buttons return.
    WindowHandle<SuggestTab>(this).Post([run, completed](SuggestTab& t) { t.RunEnded(run, completed); });
    return;
  }
  // Only the run still held in run_ resets the tab's state.
  if (run_ != run) return;
  run_.reset();
  ApplyRunState();
  // A stopped or failed run ends without a message.
  if (completed) ShowMessageBox(this, MessageBoxRequest{U("下拉词采集完毕"), {}});
}

void SuggestTab::Dedupe() {
  if (run_) return;
  // Lines go to DedupeLines with CR LF and come back to the box with line feeds.
  QString text = FromGbk(DedupeLines(BoxToGbk(output_)));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  output_->setPlainText(text);
}

void SuggestTab::Copy() { QApplication::clipboard()->setText(output_->toPlainText()); }

void SuggestTab::Export() {
  const auto [path, away] = ExportTarget();
  std::string error;
  // The write is atomic, so on failure the message can say the old file is unchanged.
  if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), BoxToGbk(output_), &error))
    ShowMessageBox(this, MessageBoxRequest{U("导出失败，原来的文件未改变：") + path + U("\n") +
                                               QString::fromLocal8Bit(error.c_str()),
                                           {}, QMessageBox::Warning});
  else if (away)  // not beside the program, where one would look for it
    ShowMessageBox(this, MessageBoxRequest{U("已导出到：") + path, {}, QMessageBox::Information});
}

QString SuggestTab::UserWordsPath() const {
  if (!userWordsPath_.isEmpty()) return userWordsPath_;
  // The data folder comes from the core in file-system encoding and is decoded; the file name
  // comes from a UTF-8 constant.
  return QDir(QFile::decodeName(DataFolder().c_str())).filePath(QString::fromUtf8(kUserWordsFileName.data(),
                                                                                  kUserWordsFileName.size()));
}

void SuggestTab::AddToWordDictionary() {
  // The button's enabled state marks a running add, so direct calls from tests are refused too.
  if (!addWords_->isEnabled()) return;
  const QString path = UserWordsPath();
  // Taken as UTF-8 via QString::toStdString, unlike the GBK texts the other handlers pass.
  std::string text = output_->toPlainText().toStdString();
  addWords_->setEnabled(false);
  WindowHandle<SuggestTab> tab(this);
  auto work = [tab, path, text = std::move(text)] {
    const std::string file = QFile::encodeName(path).toStdString();
    std::string error;
    std::size_t added = 0;
    bool ok = false;
    try {
      MakeParentFolders(file);
      // Parent folders are made first, so a data folder that does not yet exist can take the file.
      ok = AddUserWords(file, WordsOfText(text), &error, &added);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The error is converted on the worker, so only plain values cross to the window thread.
    tab.Post([path, ok, added, error = QString::fromLocal8Bit(error.c_str())](SuggestTab& t) {
      t.WordsAdded(path, ok, added, error);
    });
  };
  // If the worker does not start the button returns at once; otherwise WordsAdded re-enables it.
  if (!RunInWorker(std::move(work))) addWords_->setEnabled(true);
}

void SuggestTab::WordsAdded(const QString& path, bool ok, std::size_t added, const QString& error) {
  // Three outcomes: failure, nothing new, or the count of words added.
  addWords_->setEnabled(true);
  if (!ok) {
    ShowMessageBox(this, MessageBoxRequest{U("加入分词词典失败，原来的文件未改变：") + path + U("\n") + error, {},
                                           QMessageBox::Warning});
  } else if (added == 0) {
    ShowMessageBox(this, MessageBoxRequest{U("没有新词加入分词词典：") + path, {}, QMessageBox::Information});
  } else {
    ShowMessageBox(this, MessageBoxRequest{U("已加入分词词典 ") + QString::number(added) + U(" 个词：") + path, {},
                                           QMessageBox::Information});
  }
}

void SuggestTab::Clear() {
  // Refused while a run is streaming words into the output box.
  if (run_) return;
  output_->clear();
  input_->clear();
  leftOut_.clear();
}

}  // namespace quillark::ui
