// TPrint2, the first print page. Its controls and handlers come with the work that uses it; it is created at
// start, in its place among the program's forms, and stays hidden until then.
#pragma once

#include "formkit/form.h"

class TPrint2 : public formkit::Form {
 public:
  TPrint2();
  ~TPrint2() override;
};

extern TPrint2* Print2;
