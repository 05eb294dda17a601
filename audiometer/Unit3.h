// TForm3, the entry dialog of the Option menu. Its controls and handlers come with the work that uses it; it is created at
// start, in its place among the program's forms, and stays hidden until then.
#pragma once

#include "formkit/form.h"

class TForm3 : public formkit::Form {
 public:
  TForm3();
  ~TForm3() override;
};

extern TForm3* Form3;
