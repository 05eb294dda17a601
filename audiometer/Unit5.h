// TPrint3, the second print page. Its controls and handlers come with the work that uses it; it is created at
// start, in its place among the program's forms, and stays hidden until then.
#pragma once

#include "formkit/form.h"

class TPrint3 : public formkit::Form {
 public:
  TPrint3();
  ~TPrint3() override;
};

extern TPrint3* Print3;
