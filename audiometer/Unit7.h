// TForm7, the fourth print page. Its controls and handlers come with the work that uses it; it is created at
// start, in its place among the program's forms, and stays hidden until then.
#pragma once

#include "formkit/form.h"

class TForm7 : public formkit::Form {
 public:
  TForm7();
  ~TForm7() override;
};

extern TForm7* Form7;
