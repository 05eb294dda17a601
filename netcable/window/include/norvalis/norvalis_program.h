// The program block of Norvalis: the forms in the order the program makes them, the message loop,
// and the program entry around them.
#pragma once

#include <memory>

namespace norvalis {

class TCloseForm;
class TForm2;
class TForm3;
class TForm4;
class TMainForm;

class NorvalisForms {
 public:
  NorvalisForms();
  // The forms go in the reverse order of their making.
  ~NorvalisForms();
  NorvalisForms(const NorvalisForms&) = delete;
  NorvalisForms& operator=(const NorvalisForms&) = delete;

  // Makes MainForm (running its FormCreate), then CloseForm, Form2, Form3 and Form4. False when
  // MainForm found another copy running on this machine: nothing else is made.
  bool Create();

  std::unique_ptr<TMainForm> MainForm;
  std::unique_ptr<TCloseForm> CloseForm;
  std::unique_ptr<TForm2> Form2;
  std::unique_ptr<TForm3> Form3;
  std::unique_ptr<TForm4> Form4;
};

int RunNorvalis(int argc, char** argv);

}  // namespace norvalis
