// The program entry of Uvo: creates its six forms in order, names the application and runs it.
#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "Unit1.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"

namespace uvo {

struct UvoForms {
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm3> form3;
  std::unique_ptr<TPrint2> print2;
  std::unique_ptr<TPrint3> print3;
  std::unique_ptr<TPrint4> print4;
  std::unique_ptr<TForm7> form7;

  // In the order they were created.
  std::vector<QWidget*> all() const;
};

// Creates the forms in order (TForm1's FormCreate runs before the others exist) and sets the
// application title to "Uvo". Errors reach the caller: they are start-up errors.
UvoForms CreateForms(const QStringList& arguments);

// The whole program: QApplication, forms, the main form shown (FormShow), the event loop. An error
// that reaches it is shown and ends the program with exit code 1.
int RunUvo(int argc, char** argv);

}  // namespace uvo
