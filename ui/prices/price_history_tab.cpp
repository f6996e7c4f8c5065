/*
 * Builds the price-history tab and runs its query away from the window thread. Query disables 查询
 * and hands a worker the link, already converted to GBK, together with a copy of the clock. The
 * worker queries the history, fetches its picture, builds the chart and the text block, then posts
 * all three back through a WindowHandle to Apply. Apply shows them together and enables 查询 again.
 */
#include "ui/prices/price_history_tab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prices/price_history.h"
#include "core/threads/threads.h"
#include "ui/bar_chart_view.h"
#include "ui/qt_text.h"
#include "ui/window_handle.h"

namespace quillark::ui {

PriceHistoryTab::PriceHistoryTab(QWidget* parent) : QWidget(parent) {
  auto* caption = new QLabel(U("输入单品链接："), this);
  caption->setObjectName(U("透明标签14"));
  link_ = new QLineEdit(this);
  link_->setObjectName(U("编辑框历史最低价链接"));
  query_ = new QPushButton(U("查询"), this);
  query_->setObjectName(U("按钮历史价格查询"));

  picture_ = new QLabel(this);
  picture_->setObjectName(U("图片框历史价格"));
  // Apply scales each picture to this size, so a fixed box keeps a large or small picture from
  // resizing the side column.
  picture_->setFixedSize(240, 240);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setFrameShape(QFrame::StyledPanel);
  // Fetched texts are shown as they are, never read as markup.
  text_ = new QLabel(this);
  text_->setObjectName(U("透明标签历史价格"));
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setFixedWidth(240);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  chart_ = new BarChartView(this);
  chart_->setObjectName(U("柱状图历史价格"));

  auto* top = new QHBoxLayout;
  top->addWidget(caption);
  top->addWidget(link_, 1);
  top->addWidget(query_);
  auto* side = new QVBoxLayout;
  side->addWidget(picture_);
  side->addWidget(text_, 1);
  auto* body = new QHBoxLayout;
  body->addLayout(side);
  body->addWidget(chart_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(body, 1);

  connect(query_, &QPushButton::clicked, this, &PriceHistoryTab::Query);
}

QString PriceHistoryTab::Caption() const { return U("【8】历史价格查询"); }

void PriceHistoryTab::Query() {
  // Disabled before the worker starts, so a second click cannot queue a second query; only Apply
  // or a failed start enables it again.
  query_->setEnabled(false);
  WindowHandle<PriceHistoryTab> handle(this);
  // The worker gets copies of the link text and the clock and never reads the widgets; a SetClock
  // made after the click does not reach a query already running.
  const bool started = RunInWorker([handle, link = ToGbk(link_->text()), now = now_] {
    RequestResult asked;
    RequestResult fetched;
    const PriceHistory history = QueryPriceHistory(link, &asked);
    const std::string picture = FetchPricePicture(history, &fetched);
    // The last bar runs to the day the labels are made.
    PriceChart chart = PriceHistoryChart(history, now());
    QString text = FromGbk(PriceHistoryText(history));
    // Core text lines end in CRLF pairs; they become single newlines, the same separator used to
    // join the notes below.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A failure is said under the block, which keeps its captions.
    if (const std::string notes = PriceQueryNotes(history, asked, &fetched); !notes.empty())
      text += QLatin1String("\n") + FromGbk(notes);
    // The worker's results cross to the window as copies (the chart is moved); the tab itself is
    // touched only inside the posted lambda.
    handle.Post([bytes = QByteArray::fromStdString(picture), text, chart = std::move(chart)](PriceHistoryTab& tab) {
      tab.Apply(bytes, text, chart);
    });
  });
  // When no worker could be started, Apply will never run, so the button would otherwise stay
  // disabled for good.
  if (!started) query_->setEnabled(true);
}

void PriceHistoryTab::Apply(const QByteArray& picture, const QString& text, const PriceChart& chart) {
  QPixmap pixmap;
  // An empty or undecodable picture clears the box rather than leaving the previous item's picture
  // beside the new text.
  if (!picture.isEmpty() && pixmap.loadFromData(picture))
    picture_->setPixmap(pixmap.scaled(picture_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  else
    picture_->clear();
  text_->setText(text);
  // The chart's title is GBK like every core text and is converted here; its bars and axis step
  // pass through unchanged.
  chart_->Show(chart.data, chart.axisStep, FromGbk(chart.title));
  query_->setEnabled(true);
}

}  // namespace quillark::ui
