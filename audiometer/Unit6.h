// TPrint4, the third print page. Its controls and handlers come with the work that uses it; it is created at
// start, in its place among the program's forms, and stays hidden until then.
#pragma once

#include "formkit/form.h"

class TPrint4 : public formkit::Form {
 public:
  TPrint4();
  ~TPrint4() override;
};

extern TPrint4* Print4;
