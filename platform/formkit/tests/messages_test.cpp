/*
 * Posts messages to a form and checks when, where and whether they arrive. A post only queues; the
 * handler runs on the UI thread once a pump is called. The target is a copyable handle that can
 * outlive its form and then refuses further posts.
 */
#include "formkit/messages.h"

#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "formkit/form.h"
#include "testing/ui_test.h"

namespace {

class TMessageForm : public formkit::Form {
 public:
  std::vector<formkit::WindowMessage> received;
  std::vector<bool> onUiThread;

 protected:
  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Thrown before anything is recorded, so this message never shows up in received.
    if (message == 666) throw std::runtime_error("Mutex signaled error 3 !!");
    received.push_back({message, wParam, lParam});
    onUiThread.push_back(QThread::currentThread() == thread());
  }
};

class MessagesTest : public suite::UiTest {};

TEST_F(MessagesTest, PostFromAWorkerArrivesInOrderOnTheUiThread) {
  TMessageForm form;
  // The worker gets a copy of this handle and does not touch the form.
  const formkit::PostTarget target = form.messageTarget();
  std::thread worker([target] {
    for (WPARAM note = 1; note <= 3; ++note) EXPECT_TRUE(formkit::PostMessage(target, 0x040A, note, -5));
  });
  // Joining first ensures that all three posts are queued before the form is examined.
  worker.join();
  EXPECT_TRUE(form.received.empty());  // nothing runs until the UI thread takes its messages
  formkit::ProcessWaitingMessages();
  ASSERT_EQ(form.received.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(form.received[i].message, 0x040Au);
    EXPECT_EQ(form.received[i].wParam, i + 1);
    EXPECT_EQ(form.received[i].lParam, -5);
    EXPECT_TRUE(form.onUiThread[i]);
  }
}

TEST_F(MessagesTest, PostToAWindowThatIsGoneIsDropped) {
  formkit::PostTarget target;
  EXPECT_FALSE(target.post(1));  // never bound to a window
  {
    TMessageForm form;
    target = form.messageTarget();
    // The post succeeds because the form still exists; success does not promise delivery.
    EXPECT_TRUE(target.post(2023));  // queued, then the window goes before it is delivered
  }
  EXPECT_FALSE(target.alive());
  std::thread late([target] { EXPECT_FALSE(formkit::PostMessage(target, 2023, 0, 0)); });
  late.join();
  formkit::ProcessWaitingMessages();  // the queued one must not reach the destroyed form
}

TEST_F(MessagesTest, ErrorInAMessageHandlerIsShownAndLaterMessagesRun) {
  TMessageForm form;
  dialogs.answerMessage(IDOK);
  form.messageTarget().post(666);
  // Queued behind the failing message, to show that the pump goes on after an error.
  form.messageTarget().post(0x0432, 55);
  formkit::ProcessWaitingMessages();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "Mutex signaled error 3 !!");
  ASSERT_EQ(form.received.size(), 1u);
  EXPECT_EQ(form.received[0].wParam, 55u);
}


TEST_F(MessagesTest, EitherPumpServesWhatWaitsAndReturnsWithNothingWaiting) {
  // One message is queued for each pump, so serving one and serving all give the same result.
  for (void (*pump)() : {formkit::ProcessWaitingMessages, formkit::ProcessOneWaitingMessage}) {
    TMessageForm form;
    form.messageTarget().post(2023, 7);
    pump();
    ASSERT_EQ(form.received.size(), 1u);
    EXPECT_EQ(form.received[0].wParam, 7u);
    pump();  // nothing waits: returns at once
    EXPECT_EQ(form.received.size(), 1u);
  }
}

}  // namespace
