// The E.T.F. result summaries: result names that open the pop-up, its answers, the "none" that a
// mouse move over a page takes away, and the ear colours of the answer boxes.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "etf_results.h"
#include "formkit/control_access.h"
#include "uvo_fixture.h"

namespace uvo_test {
namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString Name(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

// Each of the 24 answer boxes gets a text of its own.
void MarkAll(TForm1& form) {
  // The code is part of the mark, so box 7 holds "kept 7", and an answer that lands in the wrong
  // box changes exactly that box's mark.
  for (const auto& result : uvo::kEtfResults) {
    formkit::SetControlText(form, result.combo, QStringLiteral("kept %1").arg(result.code));
  }
}

// The boxes whose text is no longer their mark.
std::vector<int> Changed(const TForm1& form) {
  // The codes come in table order, and an empty list means that no box was touched.
  std::vector<int> codes;
  for (const auto& result : uvo::kEtfResults) {
    if (formkit::ControlText(form, result.combo) != QStringLiteral("kept %1").arg(result.code)) codes.push_back(result.code);
  }
  return codes;
}

// The action is triggered directly, without an open menu, so the box that gets the answer depends
// only on the code in cell (1, 5) of F1Book2.
void Choose(TForm1& form, const char* item) { form.findChild<QAction*>(item)->trigger(); }

// A click on a result's name stores the result's code in cell (1, 5) of F1Book2 and opens the
// pop-up. The chosen item then goes by that cell to find its box.
TEST_F(UvoTest, ResultNameClickPicksTheAnswerOfExactlyItsBox) {
  TForm1& form = Start();
  const struct {
    const char* item;
    const char* text;
  } answers[] = {{"No1", "No"}, {"Yes1", "Yes"}, {"None1", ""}};
  // Counted over all rounds, so a click that opened the pop-up twice, or not at all, would throw
  // off the comparison at once.
  int popups = 0;
  for (const auto& result : uvo::kEtfResults) {
    SCOPED_TRACE(std::string(result.label));
    auto* label = form.findControl<formkit::Label>(result.label);
    // The label's parent is its tab page, which must be in front for the label to be visible and
    // take the click.
    form.PageControl1->setCurrentWidget(label->parentWidget());
    for (const auto& answer : answers) {
      MarkAll(form);
      // Emptied so that a code left by the previous round cannot pass for the one this click
      // should store.
      form.F1Book2.SetCellText(1, 5, QString());
      // One round uses a double click, which must count as a single opening of the pop-up and
      // store the same code.
      if (result.code == 1 && std::string_view(answer.item) == "Yes1") {
        QTest::mouseDClick(label, Qt::LeftButton);
      } else {
        QTest::mouseClick(label, Qt::LeftButton);
      }
      EXPECT_EQ(form.F1Book2.GetCellText(1, 5), QString::number(result.code));
      EXPECT_EQ(form.PopupMenu1->PopupCount(), ++popups);
      EXPECT_EQ(form.PopupMenu1->LastPopup(), QCursor::pos());
      Choose(form, answer.item);
      // The answer None1 empties the box, and since the empty text differs from the mark too, it
      // counts as a change like the others.
      EXPECT_EQ(Changed(form), std::vector<int>{result.code});
      EXPECT_EQ(formkit::ControlText(form, result.combo), answer.text);
    }
  }
  // The left ear's "Patent" of the second summary is the last box of all.
  form.F1Book2.SetCellText(1, 5, QString());
  MarkAll(form);
  form.PageControl1->setCurrentWidget(form.findControl<QWidget>("TabSheet8"));
  QTest::mouseClick(form.findControl<formkit::Label>("Label159"), Qt::LeftButton);
  Choose(form, "Yes1");
  EXPECT_EQ(formkit::ControlText(form, "ComboBox30"), "Yes");
  EXPECT_EQ(Changed(form), std::vector<int>{24});
}

TEST_F(UvoTest, CellThatNamesNoResultMakesThePopupItemsDoNothing) {
  TForm1& form = Start();
  // Only plain decimal digits from 1 to 24 name a result. 0 and 25 lie just outside the range,
  // 2147483648 is one more than a 32-bit int holds, and the last entry is an Arabic-Indic seven.
  // Blanks, signs, a fraction and a hex prefix are refused too, although many number parsers let
  // some of them through.
  for (const char* cell : {"abc", "0", "25", "-1", "7.0", "2147483648", "", " 7", "+7", "0x7", "٧"}) {
    SCOPED_TRACE(cell);
    MarkAll(form);
    form.F1Book2.SetCellText(1, 5, QString::fromUtf8(cell));
    for (const char* item : {"No1", "Yes1", "None1"}) Choose(form, item);
    EXPECT_TRUE(Changed(form).empty());
  }
  EXPECT_TRUE(dialogs.shown().empty());  // no conversion error either
  // Leading zeros are allowed: "07" is read as 7 and leads to ComboBox7.
  form.F1Book2.SetCellText(1, 5, QStringLiteral("07"));
  Choose(form, "Yes1");
  EXPECT_EQ(formkit::ControlText(form, "ComboBox7"), "Yes");
}

// A point of `page` where no control stands.
QPoint Background(QWidget& page) {
  // The search runs from the bottom up and from left to right in steps of 7 pixels, and takes the
  // first point where childAt finds no child.
  for (int y = page.height() - 5; y > 0; y -= 7) {
    for (int x = 5; x < page.width(); x += 7) {
      if (!page.childAt(x, y)) return {x, y};
    }
  }
  ADD_FAILURE() << "no background on " << page.objectName().toStdString();
  // The failure is already recorded, and the caller goes on with the point (0, 0).
  return {};
}

TEST_F(UvoTest, MouseMoveOverAPageTakesItsNoneAway) {
  TForm1& form = Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const struct {
    const char* page;
    std::vector<std::string_view> lists;  // in the order they are blanked
  } pages[] = {
      {"TabSheet1", {uvo::kCaseHistoryNoneLists.begin(), uvo::kCaseHistoryNoneLists.end()}},
      {"TabSheet6", {uvo::kEtfResultNoneLists.begin(), uvo::kEtfResultNoneLists.end()}},
      {"TabSheet8", {uvo::kEtf2ResultNoneLists.begin(), uvo::kEtf2ResultNoneLists.end()}},
  };
  // Only the exact text "none" is blanked. Other case, a trailing blank or a blank inside keeps
  // the text as it is.
  const struct {
    const char* shown;
    const char* after;
  } texts[] = {{"none", ""}, {"None", "None"}, {"none ", "none "}, {"Yes", "Yes"}, {"no ne", "no ne"}, {"", ""}};
  // The blanking order is not the numeric one: ComboBox2 comes after ComboBox5.
  EXPECT_EQ((std::vector<std::string_view>{"ComboBox3", "ComboBox4", "ComboBox5", "ComboBox2", "ComboBox6"}),
            pages[0].lists);

  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    auto* page = form.findControl<QWidget>(p.page);
    form.PageControl1->setCurrentWidget(page);
    const auto setAll = [&](auto textOf) {
      for (std::size_t i = 0; i < p.lists.size(); ++i) formkit::SetControlText(form, p.lists[i], textOf(i));
      formkit::SetControlText(form, "ComboBox1", QStringLiteral("none"));  // sex: no such item, never blanked
    };
    std::vector<QString> blanked;
    for (std::string_view list : p.lists) {
      auto* combo = form.findControl<QComboBox>(list);
      // Only changes to the empty text are noted, so the vector lists the boxes in the order in
      // which they were blanked.
      QObject::connect(combo, &QComboBox::editTextChanged, page, [&blanked, list](const QString& text) {
        if (text.isEmpty()) blanked.push_back(Name(list));
      });
    }

    // The six texts are dealt out in turn: list 0 gets "none", list 1 "None", and list 6, if there
    // is one, "none" again.
    setAll([&](std::size_t i) { return QString::fromUtf8(texts[i % std::size(texts)].shown); });
    auto* firstCombo = form.findControl<QComboBox>(p.lists.front());
    QTest::mouseMove(firstCombo, firstCombo->rect().center());  // over a control: nothing changes
    EXPECT_EQ(formkit::ControlText(form, p.lists.front()), QString::fromUtf8(texts[0].shown));
    QTest::mouseMove(page, Background(*page));
    for (std::size_t i = 0; i < p.lists.size(); ++i) {
      EXPECT_EQ(formkit::ControlText(form, p.lists[i]), QString::fromUtf8(texts[i % std::size(texts)].after)) << p.lists[i];
    }
    EXPECT_EQ(formkit::ControlText(form, "ComboBox1"), "none");

    setAll([](std::size_t) { return QStringLiteral("none"); });
    // The first round has already left entries here, so they are dropped before the order is
    // checked.
    blanked.clear();
    // One pixel further than the first move, so the pointer's position really changes.
    QTest::mouseMove(page, Background(*page) + QPoint(1, 0));
    std::vector<QString> order;
    for (std::string_view list : p.lists) order.push_back(Name(list));
    EXPECT_EQ(blanked, order);
    QTest::mouseMove(form.PageControl1, {0, 0});  // leave the page for the next one
  }
}

TEST_F(UvoTest, AnswerBoxesShowTheColourOfTheirEar) {
  TForm1& form = Start();
  for (const auto& result : uvo::kEtfResults) {
    // The right ear's text is red and the left ear's blue.
    const QColor colour = result.ear == uvo::Ear::Right ? QColor(218, 37, 29) : QColor(0, 167, 221);
    auto* combo = form.findControl<QComboBox>(result.combo);
    EXPECT_EQ(combo->lineEdit()->palette().color(QPalette::Text), colour) << result.combo;
    // The codes run in blocks of six: 1 to 6 and 13 to 18 belong to the right ear, 7 to 12 and 19
    // to 24 to the left.
    EXPECT_EQ(result.ear == uvo::Ear::Right, result.code <= 6 || (result.code >= 13 && result.code <= 18));
  }
}

}  // namespace
}  // namespace uvo_test
